// How fast a response body becomes the report, beside the JSON libraries we
// stand on, on the very same bytes and in the same run.
//
// For each input shape and size there are four runs:
//   read_render  is_valid_utf8 + parse_json + render_credit_summary (what a check does)
//   parse        parse_json alone
//   boost_json   boost::json::parse into its DOM (the anchor: our reader is built on its parser)
//   simdjson     simdjson's DOM parser (a second, much faster anchor)
// After the runs a summary prints, per shape and size, our time over boost's,
// and per shape the growth from 256 KiB to 512 KiB to 1 MiB. The goals it
// checks: parse within 2x of boost::json::parse, and 2x the input costing at
// most 2.2x the time. A missed goal is printed as MISSED; the exit status stays
// 0 so that one noisy run does not hide the rest of the figures.
//
// to_safe_display_text runs on 200-code-point mixed texts and reports code
// points per second.
#include <benchmark/benchmark.h>

#include <simdjson.h>
#include <boost/json/parse.hpp>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/unicode.hpp"
#include "report/credit_summary.hpp"
#include "report/safe_display_text.hpp"

namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;
constexpr std::size_t SIZES[] = {256 * KIB, 512 * KIB, 1 * MIB};

// --- inputs ---------------------------------------------------------------

std::string three_credit_snapshot() {
  return R"({
  "rateLimitResetCredits": {
    "availableCount": 3,
    "credits": [
      {"id": "rc_01", "status": "available", "title": "Weekly limit reset",
       "granted_at": "2025-05-01T09:00:00Z", "expires_at": "2025-06-01T09:00:00Z"},
      {"id": "rc_02", "status": "available", "title": "Welcome credit",
       "grantedAt": 1746090000.25, "expiresAt": 1748768400},
      {"id": "rc_03", "status": "available", "title": "보상 크레딧 🎁",
       "granted_at": "2025-05-03T18:30:00+09:00", "expires_at": null}
    ]
  },
  "plan_type": "pro"
})";
}

// Appends `item` (with a separating comma) until `out` plus `tail` reaches `size`.
void fill(std::string& out, std::string_view item, std::string_view tail, std::size_t size) {
  bool first = true;
  while (out.size() + item.size() + 1 + tail.size() <= size) {
    if (!first) {
      out += ',';
    }
    out += item;
    first = false;
  }
  out += tail;
}

std::string empty_credit_objects(std::size_t size) {
  std::string out = R"({"credits":[)";
  fill(out, "{}", "]}", size);
  return out;
}

// 100,000 keys in 1 MiB (proportionally fewer in less), padded to the size.
std::string many_keys_object(std::size_t size) {
  const std::size_t keys = size * 100000 / MIB;
  std::string out = "{";
  char key[32];
  for (std::size_t i = 0; i < keys; ++i) {
    std::snprintf(key, sizeof key, "\"%05zu\":0,", i);
    out += key;
  }
  out += R"("pad":")";
  if (out.size() + 2 < size) {
    out.append(size - out.size() - 2, 'p');
  }
  out += "\"}";
  return out;
}

// Arrays nested as deep as the reader allows: the object and its "credits"
// array are two levels, each element adds JSON_MAX_DEPTH - 2 more.
std::string deep_nesting(std::size_t size) {
  const std::size_t depth = varnicle::JSON_MAX_DEPTH - 2;
  const std::string item = std::string(depth, '[') + "0" + std::string(depth, ']');
  std::string out = R"({"credits":[)";
  fill(out, item, "]}", size);
  return out;
}

std::string one_deepest_document() {
  const std::size_t depth = varnicle::JSON_MAX_DEPTH - 1;
  return R"({"credits":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

std::string long_titles(std::size_t size) {
  std::string title;
  while (title.size() < 3000) {
    title += "리셋 크레딧 보상 🎉 주간 한도 초기화 — 사용 가능 🚀 ";
  }
  const std::string item =
      R"({"status":"사용 가능 ✅","title":")" + title +
      R"(","granted_at":"2025-05-01T09:00:00Z","expires_at":"2025-06-01T09:00:00+09:00"})";
  std::string out = R"({"available_count":1,"credits":[)";
  fill(out, item, "]}", size);
  return out;
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t);
};

constexpr Shape SHAPES[] = {
    {"empty_credit_objects", empty_credit_objects},
    {"many_keys_object", many_keys_object},
    {"deep_nesting", deep_nesting},
    {"long_titles", long_titles},
};

// --- the runs ---------------------------------------------------------------

void read_render(benchmark::State& state, const std::string& bytes) {
  for ([[maybe_unused]] auto _ : state) {
    if (!varnicle::is_valid_utf8(bytes)) {
      throw std::logic_error("input is not UTF-8");
    }
    const varnicle::JsonValue value = varnicle::parse_json(bytes);
    std::string report = varnicle::render_credit_summary(value.as_object());
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void parse_only(benchmark::State& state, const std::string& bytes) {
  for ([[maybe_unused]] auto _ : state) {
    varnicle::JsonValue value = varnicle::parse_json(bytes);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void boost_json(benchmark::State& state, const std::string& bytes) {
  boost::json::parse_options options;
  options.max_depth = varnicle::JSON_MAX_DEPTH;
  for ([[maybe_unused]] auto _ : state) {
    boost::json::value value = boost::json::parse(bytes, {}, options);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void simdjson_dom(benchmark::State& state, const std::string& bytes) {
  // simdjson wants its input padded; the copy is made once, outside the timing,
  // and the parser keeps its buffers between documents as it is meant to.
  const simdjson::padded_string padded(bytes);
  simdjson::dom::parser parser;
  for ([[maybe_unused]] auto _ : state) {
    simdjson::dom::element element;
    if (parser.parse(padded).get(element) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the input");
      return;
    }
    benchmark::DoNotOptimize(element);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// 200 code points each: ASCII, Hangul, emoji with ZWJ and skin tones, combining
// marks, and the controls, format and line-break characters that get replaced.
std::vector<varnicle::JsonValue> mixed_texts() {
  const std::string_view pieces[] = {
      "Reset credit ",
      "주간 한도 초기화 ",
      "👩‍💻 ",
      "👍🏽",
      "e\u0301",
      "\t",
      "\r\n",
      "\u200b",
      "\u202e",
      "\x7f",
      "\u00a0",
      "한",
      "😀",
      "x",
  };
  std::vector<varnicle::JsonValue> texts;
  for (std::size_t start = 0; start < 8; ++start) {
    std::string text;
    std::size_t count = 0;
    for (std::size_t i = start; count < varnicle::DISPLAY_TEXT_LIMIT; ++i) {
      std::string_view piece = std::data(pieces)[i % std::size(pieces)];
      std::size_t cps = varnicle::code_point_count(piece);
      if (count + cps > varnicle::DISPLAY_TEXT_LIMIT) {
        piece = "x";
        cps = 1;
      }
      text += piece;
      count += cps;
    }
    texts.emplace_back(std::move(text));
  }
  return texts;
}

void safe_display_text(benchmark::State& state) {
  const std::vector<varnicle::JsonValue> texts = mixed_texts();
  std::size_t code_points = 0;
  for ([[maybe_unused]] auto _ : state) {
    for (const varnicle::JsonValue& text : texts) {
      std::string safe = varnicle::to_safe_display_text(text);
      benchmark::DoNotOptimize(safe);
      code_points += varnicle::DISPLAY_TEXT_LIMIT;
    }
  }
  state.counters["code_points"] =
      benchmark::Counter(static_cast<double>(code_points), benchmark::Counter::kIsRate);
}

// --- registration and the summary ---------------------------------------------

const char* const RUNS[] = {"read_render", "parse", "boost_json", "simdjson"};
using RunFunction = void (*)(benchmark::State&, const std::string&);
const RunFunction RUN_FUNCTIONS[] = {read_render, parse_only, boost_json, simdjson_dom};

// Every input is built once, before any timing, and outlives the runs.
std::map<std::string, std::string>& inputs() {
  static std::map<std::string, std::string> all;
  return all;
}

void register_input(const std::string& label, std::string bytes) {
  // Our reader must accept every input, or its figure would time an error path.
  static_cast<void>(varnicle::parse_json(bytes));
  const std::string& kept = inputs()[label] = std::move(bytes);
  for (std::size_t r = 0; r < std::size(RUNS); ++r) {
    const RunFunction run = RUN_FUNCTIONS[r];
    benchmark::RegisterBenchmark((std::string(RUNS[r]) + "/" + label).c_str(),
                                 [run, &kept](benchmark::State& s) { run(s, kept); })
        ->Unit(benchmark::kMicrosecond);
  }
}

// Keeps each run's time per iteration as it is reported.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }
  bool has(const std::string& name) const { return times_.count(name) != 0; }

 private:
  std::map<std::string, double> times_;
};

std::string size_label(std::size_t size) {
  return size >= MIB ? std::to_string(size / MIB) + "MiB" : std::to_string(size / KIB) + "KiB";
}

void print_summary(const SummaryReporter& reporter) {
  std::printf("\n%-32s %12s %12s %10s %10s\n", "input", "parse/boost", "read+rndr/b", "simd/boost",
              "goal<=2x");
  bool all_met = true;
  for (const auto& [label, bytes] : inputs()) {
    if (!reporter.has("parse/" + label) || !reporter.has("boost_json/" + label)) {
      continue;
    }
    const double boost = reporter.time("boost_json/" + label);
    const double parse = reporter.time("parse/" + label) / boost;
    const double full = reporter.time("read_render/" + label) / boost;
    const double simd = reporter.time("simdjson/" + label) / boost;
    const bool met = parse <= 2.0;
    all_met = all_met && met;
    std::printf("%-32s %12.2f %12.2f %10.2f %10s\n", label.c_str(), parse, full, simd,
                met ? "met" : "MISSED");
  }
  std::printf("\ngrowth per doubling (goal <= 2.2x)\n");
  for (const Shape& shape : SHAPES) {
    for (const char* run : {"read_render", "parse"}) {
      std::printf("%-12s %-22s", run, shape.name);
      for (std::size_t i = 1; i < std::size(SIZES); ++i) {
        const std::string small =
            std::string(run) + "/" + shape.name + "/" + size_label(SIZES[i - 1]);
        const std::string large = std::string(run) + "/" + shape.name + "/" + size_label(SIZES[i]);
        if (!reporter.has(small) || !reporter.has(large)) {
          continue;
        }
        const double growth = reporter.time(large) / reporter.time(small);
        all_met = all_met && growth <= 2.2;
        std::printf("  %s->%s %.2fx %s", size_label(SIZES[i - 1]).c_str(),
                    size_label(SIZES[i]).c_str(), growth, growth <= 2.2 ? "met" : "MISSED");
      }
      std::printf("\n");
    }
  }
  std::printf("\nall goals: %s\n", all_met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  register_input("three_credit_snapshot", three_credit_snapshot());
  register_input("deep_nesting/single_512", one_deepest_document());
  for (const Shape& shape : SHAPES) {
    for (const std::size_t size : SIZES) {
      register_input(std::string(shape.name) + "/" + size_label(size), shape.make(size));
    }
  }
  benchmark::RegisterBenchmark("to_safe_display_text/200_code_points", safe_display_text);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}

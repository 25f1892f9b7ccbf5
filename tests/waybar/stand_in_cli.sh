#!/bin/sh
# Stands in for varnicle-cli --waybar until it is built: a fixed line of each kind.
if [ -f "$HOME/.codex/auth.json" ]; then
  echo '{"text":"2","tooltip":"stand-in report","class":["available"],"alt":"available"}'
else
  echo '{"text":"?","tooltip":"stand-in failure","class":["error"],"alt":"error"}'
fi

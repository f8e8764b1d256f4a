#!/usr/bin/env bash
# The invoke tool as a separate process: golden answers over a fresh data
# home, errors on standard error with exit code 1.
# Usage: golden.sh <yolt-invoke> <folder of the golden files>
set -uo pipefail
invoke=$1
golden=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export YOLT_HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run QEV_SILENT=1 TMPDIR=$work/tmp
mkdir -p "$YOLT_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
failures=0

# expect <exit code> <stdout file or text> <stderr text> -- <tool arguments...>
expect() {
  local code=$1 out=$2 err=$3
  shift 4
  local got_out got_err got_code
  got_out=$("$invoke" "$@" 2>"$work/err")
  got_code=$?
  got_err=$(cat "$work/err")
  [[ -f $golden/$out ]] && out=$(cat "$golden/$out")
  if [[ $got_code != "$code" || $got_out != "$out" || $got_err != "$err" ]]; then
    echo "FAILED: $*"
    echo "  exit $got_code, wanted $code"
    echo "  out:  $got_out"
    echo "  want: $out"
    echo "  err:  $got_err"
    echo "  want: $err"
    failures=$((failures + 1))
  fi
}

expect 0 general_pane.json "" -- general_pane
expect 0 null "" -- --window main fit '{"height":300}'
expect 0 tabs.json "" -- tabs
expect 0 null "" -- pick_tab '{"key":"notes"}'
expect 0 '{"tabs":[{"key":"calls","title":"Calls"},{"key":"notes","title":"Notes"},{"key":"memory","title":"Memory"},{"key":"agents","title":"Agents"},{"key":"devices","title":"Devices"},{"key":"general","title":"General"}],"opening":"notes"}' "" -- tabs
expect 1 "" 'command `set_sound`: missing argument `on`' -- set_sound
expect 1 "" 'command `set_sound`: invalid argument `on`: invalid type: string "no", expected a boolean' -- set_sound '{"on":"no"}'
expect 1 "" 'command `set_sound ` not found' -- 'set_sound ' '{"on":true}'
expect 1 "" 'command `no_such_command` not found' -- no_such_command
# No one answers the Open dialog here: cancelled.
expect 0 null "" -- --window main import_recording
expect 0 general_pane_muted.json "" -- set_sound '{"on":false}'
expect 0 general_pane_muted.json "" -- general_pane
expect 0 '{"title":"Acknowledgements","text":"","done":"Done"}' "" -- acknowledgements
# share_file writes the call's notes under "Yolt Share" in the temporary
# folder; no share sheet answers here, so the answer is false.
call=1700000000000-0000abcd
mkdir -p "$YOLT_HOME/Meetings/$call"
cat >"$YOLT_HOME/Meetings/$call/meeting.json" <<EOF
{"id":"$call","app":"Chat","invitees":[],"startedAt":"2023-11-14T22:13:20Z","status":"ready","turns":[{"start":1,"end":3,"speaker":"Speaker 1","text":"hello there"}],"voices":[{"label":"Speaker 1"}]}
EOF
expect 0 false "" -- --window main share_file '{"id":"'$call'","date":"Nov 14","transcript":true,"pdf":false}'
shared=$(find "$TMPDIR" -path '*/Yolt Share/*' -name '*.md' | head -n 1)
if [[ -z $shared ]] || ! grep -q "hello there" "$shared"; then
  echo "FAILED: share_file wrote no notes file under Yolt Share"
  failures=$((failures + 1))
fi

expect 2 "" "$(printf 'yolt-invoke: give a command and at most one arguments object\nusage: yolt-invoke [--window LABEL] [--language CODE] [--clock 12|24] COMMAND [ARGUMENTS]')" --

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"

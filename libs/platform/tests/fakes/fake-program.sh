#!/bin/sh
# Stands in for a program the tests run (the engine, ffmpeg, nvidia-smi, ...).
# Installed as any name; its control folder is "$0.fake":
#   runs/N/args   the arguments, each ended by a NUL byte
#   runs/N/home   YOLT_HOME, when it was set
#   runs/N/input  all of standard input (so input must reach end-of-file)
#   runs/N/path   the PATH it was given
#   runs/N/recorded  empty, made once the four above are whole (a run seen
#                 while it starts may have written only part of them)
#   answers/KEY/  how to answer: KEY is the first argument without its leading
#                 dashes, else "default"; files "action" (sh commands run
#                 first), "stderr", "stdout", "hang" (then wait to be killed)
#                 and "exit" (the exit code, 0 when missing).
control="$0.fake"
# The PATH it was given may name only the test's fakes; its own tools are here.
given_path=${PATH-}
PATH=/usr/bin:/bin
export PATH

n=1
while ! mkdir "$control/runs/$n" 2>/dev/null; do
  [ -d "$control/runs" ] && [ "$n" -lt 100000 ] || exit 125
  n=$((n + 1))
done
run="$control/runs/$n"
if [ $# -gt 0 ]; then printf '%s\0' "$@" >"$run/args"; else : >"$run/args"; fi
if [ "${YOLT_HOME+set}" = set ]; then printf '%s' "$YOLT_HOME" >"$run/home"; fi
printf '%s' "$given_path" >"$run/path"
cat >"$run/input"
: >"$run/recorded"

key=${1-}
while [ "${key#-}" != "$key" ]; do key=${key#-}; done
case $key in
  '' | *[!A-Za-z0-9._,=-]*) key=default ;;
esac
[ -d "$control/answers/$key" ] || key=default
answer="$control/answers/$key"

if [ -f "$answer/action" ]; then . "$answer/action"; fi
if [ -f "$answer/stderr" ]; then cat "$answer/stderr" >&2; fi
if [ -f "$answer/stdout" ]; then cat "$answer/stdout"; fi
if [ -f "$answer/hang" ]; then exec sleep 3600; fi
code=0
if [ -f "$answer/exit" ]; then code=$(cat "$answer/exit"); fi
exit "$code"

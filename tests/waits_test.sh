#!/usr/bin/env bash
# Every call in the program's sources that lets window events through, or holds the window
# thread longer than a frame, stands in the list of waits (docs/core.md, "Waits that
# remain"), by file and enclosing function; a row that names no such call is stale.
# Found: processEvents, the pump helpers (pump_events, sleep_pumping, Do_Sleep(.., true),
# Flush_DV_events, Emergency_Stop), a nested exec() and a plain sleep
# (sleep_plain, Do_Sleep(.., false), msleep, sleep_for, usleep, a clock's sleep) other than
# a literal of at most one frame period (16 ms at 60 f/s).
set -u
cd "$(dirname "$0")/.."
doc=docs/core.md
folders="platform core capture header recording race viewer station results marathon shell app"

rows=$(awk '
  /<!-- waits: begin -->/ { on = 1; next }
  /<!-- waits: end -->/ { on = 0 }
  on && /^\| *`/ {
    n = split($0, f, "|")
    file = f[2]; fn = f[3]
    gsub(/[` ]/, "", file); gsub(/[` ]/, "", fn)
    print file "\t" fn
  }' "$doc")
if [ -z "$rows" ]; then
  echo "$doc: no list of waits between <!-- waits: begin --> and <!-- waits: end -->"
  exit 1
fi

# file<TAB>line<TAB>function<TAB>call, one line per wait found.
found=$(find $folders -name '*.cpp' -o -name '*.h' | sort | xargs awk '
  function strip(s,   out, i, c, n) {
    # Drops comments and the text of string and character literals.
    out = ""; n = length(s)
    for (i = 1; i <= n; i++) {
      c = substr(s, i, 1)
      if (in_block) {
        if (c == "*" && substr(s, i + 1, 1) == "/") { in_block = 0; i++ }
        continue
      }
      if (c == "/" && substr(s, i + 1, 1) == "/") break
      if (c == "/" && substr(s, i + 1, 1) == "*") { in_block = 1; i++; continue }
      if (c == "\"" || c == "\047") {
        q = c; out = out c
        for (i++; i <= n; i++) {
          c = substr(s, i, 1)
          if (c == "\\") { i++; continue }
          if (c == q) break
        }
        out = out q
        continue
      }
      out = out c
    }
    return out
  }
  function head_name(h,   m, name) {
    # The function a head such as "int Frm::foo(int a) const " defines, "" for none.
    while (match(h, /[A-Za-z_~][A-Za-z0-9_:~]*[ \t]*\(/)) {
      name = substr(h, RSTART, RLENGTH - 1)
      gsub(/[ \t]/, "", name)
      if (name !~ /^(if|for|while|switch|catch|return|sizeof|decltype|alignas|noexcept|static_assert|__attribute__)$/)
        return name
      h = substr(h, RSTART + RLENGTH)
    }
    return ""
  }
  function report(call) { print FILENAME "\t" FNR "\t" (fn == "" ? "(outside a function)" : fn) "\t" call }
  FNR == 1 { depth = 0; head = ""; fn = ""; fn_depth = -1; in_block = 0; delete scope }
  {
    raw = $0
    if (raw ~ /^[ \t]*#/) next
    code = strip(raw)
    # What the line calls, in the function open at its start.
    line = code
    while (match(line, /(processEvents|pump_events|sleep_pumping|Flush_DV_events|Emergency_Stop|Do_Sleep|sleep_plain|msleep|usleep|sleep_for|sleep|exec)[ \t]*\(/)) {
      name = substr(line, RSTART, RLENGTH); sub(/[ \t]*\($/, "", name)
      before = substr(line, 1, RSTART - 1)
      at = RSTART
      line = substr(line, RSTART + RLENGTH)
      # A name that is part of a longer one, a declaration or a definition of the helper.
      if (before ~ /[A-Za-z0-9_]$/) continue
      if (before ~ /(void|int32_t|bool)[ \t&*]+([A-Za-z_][A-Za-z0-9_]*::)*$/) continue
      if (name == "exec" && before !~ /(\.|->|::)$/) continue
      if (name == "sleep" && before !~ /(\.|->)$/) continue
      if (name == "Do_Sleep") {
        rest = line; sub(/^[^,]*,[ \t]*/, "", rest)
        if (rest !~ /^false/) { report("Do_Sleep (pumping)"); continue }
      }
      if (name ~ /^(Do_Sleep|sleep_plain|msleep|usleep|sleep_for|sleep)$/) {
        a = line; sub(/[,)].*/, "", a); gsub(/[ \t]/, "", a)
        if (name == "sleep" && line ~ /^[^)]*,[ \t]*true/) { report("sleep (pumping)"); continue }
        if (a ~ /^[0-9]+$/ && a + 0 <= 16) continue
        report(name " (" a ")")
        continue
      }
      report(name)
    }
    # Braces: a brace opened at the top of a function body names that function.
    n = length(code)
    for (i = 1; i <= n; i++) {
      c = substr(code, i, 1)
      if (c == ";") { if (fn == "") head = ""; continue }
      if (c == "{") {
        if (fn == "") {
          name = head_name(head)
          if (name != "" && head !~ /^[ \t]*(namespace|class|struct|union|enum)[ \t]/) {
            prefix = ""
            for (d = 0; d < depth; d++) if (scope[d] != "") prefix = prefix scope[d] "::"
            fn = prefix name; fn_depth = depth
          } else if (match(head, /(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*/)) {
            t = substr(head, RSTART, RLENGTH); sub(/^(class|struct)[ \t]+/, "", t)
            scope[depth] = t
          } else {
            scope[depth] = ""
          }
        }
        depth++
        head = ""
        continue
      }
      if (c == "}") {
        depth--
        if (depth == fn_depth) { fn = ""; fn_depth = -1 }
        if (fn == "") scope[depth] = ""
        head = ""
        continue
      }
      if (fn == "") head = head c
    }
    if (fn == "") {
      # An access label ends a head.
      if (head ~ /^[ \t]*(public|private|protected)[ \t]*:[ \t]*$/) head = ""
      else head = head " "
    }
  }')

status=0
declare -A listed used
while IFS=$'\t' read -r file fn; do
  [ -n "$file" ] && listed["$file|$fn"]=1
done <<<"$rows"
while IFS=$'\t' read -r file line fn call; do
  [ -n "$file" ] || continue
  key="$file|$fn"
  if [ -n "${listed[$key]:-}" ]; then
    used[$key]=1
  else
    echo "$file:$line: $call in $fn is a wait that is not in the list of waits ($doc, \"Waits that remain\"): make it a job, or add the row | \`$file\` | \`$fn\` | what it waits for | what it re-checks after |"
    status=1
  fi
done <<<"$found"
while IFS=$'\t' read -r file fn; do
  [ -n "$file" ] || continue
  if [ -z "${used[$file|$fn]:-}" ]; then
    echo "$doc: the row | \`$file\` | \`$fn\` | names no wait in the sources: remove it"
    status=1
  fi
done <<<"$rows"
[ $status -eq 0 ] && echo "waits ok ($(wc -l <<<"$found") calls, $(wc -l <<<"$rows") rows)"
exit $status

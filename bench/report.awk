# Turns the JSON that karvento_bench writes into one table: each figure, the floor measured
# beside it in the same run, their ratio and the goal. A benchmark "x_floor" is the floor of
# "x" with the same arguments; rows that count bytes carry "figure" and "floor" counters.
# Run with repetitions, the medians are shown.
function field(line) {
  sub(/^[^:]*: */, "", line)
  sub(/,$/, "", line)
  gsub(/"/, "", line)
  return line
}
function ms(value, unit) {
  if (unit == "ns") return value / 1e6
  if (unit == "us") return value / 1e3
  if (unit == "s") return value * 1e3
  return value
}
function shape(args, label,   n, parts, i, kv, out, records, lines, pw, line) {
  n = split(args, parts, "/")
  records = ""; lines = ""; pw = ""; line = ""
  for (i = 1; i <= n; i++) {
    split(parts[i], kv, ":")
    if (kv[1] == "records") records = kv[2]
    if (kv[1] == "lines") lines = kv[2]
    if (kv[1] == "password") pw = kv[2]
    if (kv[1] == "line") line = kv[2]
  }
  if (label != "") return label
  if (records == "0") return "no database"
  out = sprintf("%7s x %s lines", records, lines)
  if (line != "") out = out ", line " line
  if (pw == "1") out = out ", password"
  return out
}
function human(v, unit) {
  if (unit == "ms") return v < 0.1 ? sprintf("%.4f ms", v) : (v < 10 ? sprintf("%.3f ms", v) : sprintf("%.1f ms", v))
  if (unit == "MB") return sprintf("%.1f MB", v / 1e6)
  return sprintf("%d B", v)
}
/^    \{/ { name = ""; runName = ""; real = ""; unit = ""; fig = ""; flo = ""; label = ""; runType = "iteration"; aggregate = "" }
/^      "name":/ { name = field($0) }
/^      "run_name":/ { runName = field($0) }
/^      "run_type":/ { runType = field($0) }
/^      "aggregate_name":/ { aggregate = field($0) }
/^      "real_time":/ { real = field($0) + 0 }
/^      "time_unit":/ { unit = field($0) }
/^      "figure":/ { fig = field($0) + 0 }
/^      "floor":/ { flo = field($0) + 0 }
/^      "label":/ { label = field($0) }
/^    \}/ {
  # With repetitions the median stands for the benchmark (it comes after the single runs).
  if (runType == "aggregate") { if (aggregate != "median") next; name = runName }
  if (name == "") next
  gsub(/\/(manual_time|real_time|iterations:[0-9]+|min_time:[0-9.]+)/, "", name)
  family = name; sub(/\/.*/, "", family)
  args = name; if (index(args, "/") > 0) sub(/^[^\/]*\//, "", args); else args = ""
  if (family ~ /_floor$/) {
    base = family; sub(/_floor$/, "", base)
    floorTime[base "/" args] = ms(real, unit)
    next
  }
  key = family "/" args
  if (!(key in seen)) { order[++rows] = key; seen[key] = 1 }
  fam[key] = family
  what[key] = shape(args, label)
  if (fig != "") { value[key] = fig; given[key] = flo } else { value[key] = ms(real, unit) }
}
END {
  goal["load"] = "<= 2 x floor"; limit["load"] = 2
  goal["save"] = "<= 2 x floor"; limit["save"] = 2
  goal["scan"] = "<= 1.5 x floor"; limit["scan"] = 1.5
  goal["place_front"] = "<= 2 x, < 5 ms"; limit["place_front"] = 2
  goal["delete_first"] = "<= 2 x, < 5 ms"; limit["delete_first"] = 2
  goal["start_to_main"] = "<= 2 x floor"; limit["start_to_main"] = 2
  goal["screen_bytes"] = "<= 2 x floor"; limit["screen_bytes"] = 2
  goal["peak_memory"] = "<= limit"; limit["peak_memory"] = 1
  title["load"] = "load a database file"; floorName["load"] = "read + memchr lines"
  title["save"] = "save a database"; floorName["save"] = "one write + fsync"
  title["scan"] = "scan, prefix without match"; floorName["scan"] = "loop over vector<string>"
  title["place_front"] = "place a record at the front"; floorName["place_front"] = "memmove of the handles"
  title["delete_first"] = "delete the first record"; floorName["delete_first"] = "memmove of the handles"
  title["start_to_main"] = "start to the main screen"; floorName["start_to_main"] = "bare start + read file"
  title["screen_bytes"] = "bytes to the terminal"; floorName["screen_bytes"] = "glyphs of changed cells"
  title["peak_memory"] = "peak memory, db loaded"; floorName["peak_memory"] = "2 x file + 20 MB"
  printf "%-28s %-30s %12s %12s %7s  %-15s %s\n", "operation", "database / step", "figure", "floor", "ratio", "goal", "met"
  line = ""; for (i = 0; i < 118; i++) line = line "-"; print line
  failed = 0
  for (i = 1; i <= rows; i++) {
    key = order[i]; f = fam[key]
    if (!(f in title)) continue
    if (f == "peak_memory") { u = "MB"; fl = given[key] }
    else if (f == "screen_bytes") { u = "B"; fl = given[key] }
    else { u = "ms"; fl = (key in floorTime) ? floorTime[key] : "" }
    v = value[key]
    ratio = (fl != "" && fl > 0) ? v / fl : -1
    met = "-"
    if (ratio >= 0) met = ratio <= limit[f] ? "yes" : "NO"
    if ((f == "place_front" || f == "delete_first") && v >= 5) met = "NO"
    if (f == "screen_bytes" && what[key] == "typed_char") {
      # One glyph and at most one cursor move: anything more is a repaint.
      met = v <= fl + 10 ? "yes" : "NO"
    }
    if (met == "NO") failed++
    shown = (f == prev) ? "" : title[f]
    if (f != prev && i > 1) print ""
    prev = f
    printf "%-28s %-30s %12s %12s %7s  %-15s %s\n", shown, what[key], human(v, u), fl == "" ? "-" : human(fl, u),
           ratio < 0 ? "-" : sprintf("%.2f", ratio), f == "screen_bytes" && what[key] == "typed_char" ? "<= floor + 10 B" : goal[f], met
  }
  print line
  printf "floors: load = %s; save = %s; scan = %s; place/delete = %s;\n", floorName["load"], floorName["save"], floorName["scan"], floorName["place_front"]
  printf "        start = %s; bytes = %s; memory = %s\n", floorName["start_to_main"], floorName["screen_bytes"], floorName["peak_memory"]
  printf "%d of the figures miss their goal\n", failed
}

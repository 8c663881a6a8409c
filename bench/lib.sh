# Shared helpers of the benchmark scripts (source it): best-of-N wall time and peak memory of a
# command, ratios, and tables of one operation measured through several tools in one run.
#   BEST_OF   runs per measurement (default 5); the best wall time is kept, with its peak memory
#   BENCH_DIR scratch folder (default: a fresh temporary one, removed on exit)

BEST_OF=${BEST_OF:-5}
if [[ -z ${BENCH_DIR:-} ]]; then
  BENCH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
  trap 'rm -rf "$BENCH_DIR"' EXIT
fi

# Installs the Debian packages that are missing (when run as root; otherwise only says which).
bench_packages() {
  local missing=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "bench: missing packages: ${missing[*]}" >&2
  fi
}

# Prints the load and core count, since the figures depend on them.
bench_machine() {
  printf 'machine: %s cores, uptime:%s\n' "$(nproc)" "$(uptime | sed 's/.*up[^,]*,//')"
}

# ratio A B: A / B with two decimals ("-" when B is 0 or empty).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

# best_of N COMMAND...: runs the command N times; prints "SECONDS KIB" of the fastest run (wall
# time from the shell's clock, peak resident memory from /usr/bin/time), or "failed".  The least
# processor time (user + system seconds) and the fewest page faults of the runs, steadier than
# wall time on a busy machine, are left as "CPU_SECONDS FAULTS" in $BENCH_DIR/best_cpu.txt.
best_of() {
  local n=$1
  shift
  local best_s="" best_k="" best_c="" best_f="" i t0 t1 s k c f
  for ((i = 0; i < n; i++)); do
    t0=$EPOCHREALTIME
    if ! /usr/bin/time -f "%M %U %S %R" -o "$BENCH_DIR/time.txt" "$@" >/dev/null 2>"$BENCH_DIR/stderr.txt"; then
      echo failed
      return
    fi
    t1=$EPOCHREALTIME
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    read -r k c f <<< "$(tail -1 "$BENCH_DIR/time.txt" | awk '{ printf "%s %.2f %s", $1, $2 + $3, $4 }')"
    if [[ -z $best_s ]] || awk -v t="$s" -v b="$best_s" 'BEGIN { exit !(t < b) }'; then best_s=$s best_k=$k; fi
    if [[ -z $best_c ]] || awk -v t="$c" -v b="$best_c" 'BEGIN { exit !(t < b) }'; then best_c=$c; fi
    if [[ -z $best_f ]] || ((f < best_f)); then best_f=$f; fi
  done
  echo "$best_c $best_f" > "$BENCH_DIR/best_cpu.txt"
  echo "$best_s $best_k"
}

# A table: `group TITLE` starts one; `measure LABEL COMMAND...` adds a row with the best wall time
# and peak memory of BEST_OF runs, and their least processor seconds and page faults; the first
# row of a group is the reference, and every later row shows the reference's time and memory as
# a ratio to its own (below 1: the reference is faster or smaller).  MEASURED_SECONDS /
# MEASURED_KIB hold the last row's figures.
group_seconds="" group_kib="" MEASURED_SECONDS="" MEASURED_KIB=""
group() {
  group_seconds="" group_kib=""
  printf '%s\n' "$1"
}
measure() {
  local label=$1
  shift
  local result
  result=$(best_of "$BEST_OF" "$@")
  if [[ $result == failed ]]; then
    printf '  %-12s failed: %s\n' "$label" "$(head -c 200 "$BENCH_DIR/stderr.txt" | tr '\n' ' ')"
    MEASURED_SECONDS="" MEASURED_KIB=""
    return
  fi
  MEASURED_SECONDS=${result% *} MEASURED_KIB=${result#* }
  local mib cpu faults
  mib=$(awk -v k="$MEASURED_KIB" 'BEGIN { printf "%.1f", k / 1024 }')
  read -r cpu faults < "$BENCH_DIR/best_cpu.txt"
  if [[ -z $group_seconds ]]; then
    group_seconds=$MEASURED_SECONDS group_kib=$MEASURED_KIB
    printf '  %-12s %8.3f s %9s MiB %7s cpu-s %8s faults\n' "$label" "$MEASURED_SECONDS" "$mib" "$cpu" "$faults"
  else
    printf '  %-12s %8.3f s %9s MiB %7s cpu-s %8s faults   time ratio %s, memory ratio %s\n' "$label" \
      "$MEASURED_SECONDS" "$mib" "$cpu" "$faults" "$(ratio "$group_seconds" "$MEASURED_SECONDS")" \
      "$(ratio "$group_kib" "$MEASURED_KIB")"
  fi
}

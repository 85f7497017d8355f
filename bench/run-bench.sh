#!/usr/bin/env bash
# The conversion benchmark: generates the plain, cycles and figures drawings into a scratch folder,
# converts each several times with tavlo-batch beside a plain decoding pass (iconv) over the same file,
# prints the medians, checks the outputs byte for byte, times a real drawing as whole processes, counts
# instructions on smaller versions of the workloads, and measures many small drawings on all cores.
# On request (--workloads record) it measures the peak memory of drawings with one very long record.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/run-bench.sh [options]
  --runs N            timed runs per workload (default 5; the median is printed)
  --workloads "LIST"  any of: plain cycles figures p21-plain p21-cycles p21-figures real many record
                      (default: all but record); the p21- workloads are the same drawings written in P21
                      form by bench/write_p21.py (plain and cycles from 20 MB drawings, --p21-size-mb),
                      whose outputs must be those of their SFC form; plain and figures are also converted
                      with --html-report, beside the time without it, and the page is opened in headless
                      Chromium (bench/page_timing.py: the first full picture, a layer's check box, the
                      tab's memory); real is the corpus drawing D0LS004Z.SFC (and its P21 form), one
                      process at a time and many in a row; record is a small drawing with one long
                      record, converted without options and with every option, its peak memory beside
                      the record's size
  --record-sizes "MB" the long records' sizes (default "100 250")
  --record-kinds "K"  any of: text japanese polyline (default: all three)
  --scratch DIR       where the drawings, outputs and work folders go (default: $TMPDIR/tavlo-bench)
  --program PATH      the tavlo-batch to measure (default: build it in build-bench/)
  --many N            drawings in the many-drawings measurement (default 200)
  --many-size-mb MB   size of each of them (default 1)
  --write-expected    write the outputs' SHA-256 to bench/expected-outputs.sha256
  --no-drawing-dxf    leave out the runs with --drawing-dxf (the drawing itself as DXF as well)
  --real PATH         the real drawing (default: ../shared/corpus/sfc/D0LS004Z.SFC beside the repository)
  --real-runs N       conversions of the real drawing in a row, beside as many iconv runs (default 1000)
  --no-instructions   leave out the instruction counts (valgrind --tool=callgrind, on drawings of 5 MB,
                      10 000 placements and the real drawing, beside iconv on the same files)
  --seed N, --size-mb MB, --partials N, --figures N, --placements N
                      generator settings (the expected hashes hold for the defaults only)
EOF
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=5
workloads="plain cycles figures p21-plain p21-cycles p21-figures real many"
scratch="${TMPDIR:-/tmp}/tavlo-bench"
program=""
many=200
many_size_mb=1
write_expected=0
drawing_dxf=1
real_drawing=""
real_runs=1000
instructions=1
seed=1 size_mb=50 partials=50 figure_count=500 placements=100000 p21_size_mb=20
record_sizes="100 250"
record_kinds="text japanese polyline"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --workloads) workloads=$2; shift ;;
    --scratch) scratch=$2; shift ;;
    --program) program=$2; shift ;;
    --many) many=$2; shift ;;
    --many-size-mb) many_size_mb=$2; shift ;;
    --write-expected) write_expected=1 ;;
    --no-drawing-dxf) drawing_dxf=0 ;;
    --real) real_drawing=$2; shift ;;
    --real-runs) real_runs=$2; shift ;;
    --record-sizes) record_sizes=$2; shift ;;
    --record-kinds) record_kinds=$2; shift ;;
    --no-instructions) instructions=0 ;;
    --seed) seed=$2; shift ;;
    --size-mb) size_mb=$2; shift ;;
    --partials) partials=$2; shift ;;
    --figures) figure_count=$2; shift ;;
    --placements) placements=$2; shift ;;
    --p21-size-mb) p21_size_mb=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
defaults=0
[ "$seed $size_mb $partials $figure_count $placements $p21_size_mb" = "1 50 50 500 100000 20" ] && defaults=1
expected="$here/expected-outputs.sha256"

if [ -z "$program" ]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_WINDOW=OFF \
    -DTAVLO_TESTS=OFF -DTAVLO_CHECK_FAST_PATHS=OFF > /dev/null
  cmake --build "$root/build-bench" --target tavlo-batch > /dev/null
  program="$root/build-bench/tavlo-batch"
fi
program=$(realpath "$program")
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
case "$scratch/" in "$root"/*) echo "the scratch folder must lie outside the repository" >&2; exit 2 ;; esac

cores=$(nproc)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' || true)
echo "machine: $cores cores${cpu:+, $cpu}; program: $program"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
meta_value() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$1" "$2"; }

# Writes a drawing's P21 form unless the same writer made it from the same drawing before.
write_p21() {  # write_p21 IN.sfc OUT.p21
  local stamp="$2.settings" settings
  settings="$(sha256sum "$here/write_p21.py" | cut -d' ' -f1) $(sha256sum "$1" | cut -d' ' -f1)"
  if [ -f "$2" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then return; fi
  python3 "$here/write_p21.py" "$1" "$2"
  echo "$settings" > "$stamp"
}

# Generates a drawing unless the same generator made it with the same settings before.
generate() {  # generate WORKLOAD OUT.sfc ARGS...
  local workload=$1 out=$2; shift 2
  local stamp="$out.settings" settings
  settings="$(sha256sum "$here/generate_drawing.py" | cut -d' ' -f1) $workload $*"
  if [ -f "$out" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then return; fi
  python3 "$here/generate_drawing.py" "$workload" "$out" --meta "${out%.sfc}.json" "$@"
  echo "$settings" > "$stamp"
}

# One timed conversion of the workload's drawing with these options: sets run_time (s) and run_peak
# (KB); false, with the message shown, when it failed.
timed_run() {  # timed_run OPTION...
  local start
  start=$(now)
  if ! /usr/bin/time -v -o "$dir/time.log" "$program" --yes --work-dir "$work" "$@" "$drawing" \
    > "$dir/stdout.log" 2> "$dir/stderr.log"; then
    echo "$workload: the conversion${*:+ with $*} failed:" >&2
    cat "$dir/stderr.log" >&2
    status=1
    return 1
  fi
  run_time=$(elapsed "$start" "$(now)")
  run_peak=$(peak_kb "$dir/time.log")
}

# The workload's conversion again with an option that adds an output: sets with_row (the workload, the
# median times without and with the option, their ratio, the peak memory and the output's size in MB),
# checks that the report and the template stay as they were, and records the added output's bytes like
# the others'. with_row stays empty when a run failed.
convert_with() {  # convert_with OPTION OUTPUT_FILE_NAME
  local option=$1 output=$2 times=() peaks=() i with
  with_row=""
  for ((i = 1; i <= runs; i++)); do
    rm -f "$dir/B$workload".* "$dir/$output"
    timed_run "$option" || return 0
    times+=("$run_time")
    peaks+=("$run_peak")
  done
  if [ "$(cd "$scratch" && sha256sum "$workload/B$workload".csv "$workload/B$workload".dxf)" != "$first_hash" ]; then
    echo "$workload: $option changed the other outputs" >&2
    status=1
  fi
  [ -f "$dir/$output" ] && (cd "$scratch" && sha256sum "$workload/$output") >> "$hashes"
  with=$(printf '%s\n' "${times[@]}" | median)
  with_row=$(printf '%-8s %10.3f %10.3f %7.2f %9.1f %9.1f' "$workload" "$convert" "$with" \
    "$(awk -v w="$with" -v c="$convert" 'BEGIN { print (c > 0 ? w / c : 0) }')" \
    "$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1 | awk '{ print $1 / 1024 }')" \
    "$(stat -c %s "$dir/$output" | awk '{ print $1 / 1048576 }')")
}

hashes="$scratch/outputs.sha256"
: > "$hashes"
html_lines=()
status=0
dxf_rows=()
if [ -n "$(echo " $workloads " | sed 's/ many / /g; s/ real / /g; s/ record / /g' | tr -d ' ')" ]; then
  printf '\n%-8s %8s %10s %9s %9s %7s %14s\n' workload "size MB" "convert s" "peak MB" "iconv s" ratio \
    "usage rec/s"
fi

for workload in $workloads; do
  case "$workload" in many | real | record) continue ;; esac
  case "$workload" in
    plain) args=(--seed "$seed" --size-mb "$size_mb") ;;
    cycles) args=(--seed "$seed" --size-mb "$size_mb" --partials "$partials") ;;
    figures | p21-figures) args=(--seed "$seed" --figures "$figure_count" --placements "$placements") ;;
    p21-plain) args=(--seed "$seed" --size-mb "$p21_size_mb") ;;
    p21-cycles) args=(--seed "$seed" --size-mb "$p21_size_mb" --partials "$partials") ;;
    *) echo "unknown workload: $workload" >&2; exit 2 ;;
  esac
  dir="$scratch/$workload"
  work="$scratch/work-$workload"
  mkdir -p "$dir" "$work"
  source_sfc="$dir/$workload.sfc"
  meta="$dir/$workload.json"
  generate "${workload#p21-}" "$source_sfc" "${args[@]}"
  drawing=$source_sfc
  if [ "${workload#p21-}" != "$workload" ]; then
    drawing="$dir/$workload.p21"
    write_p21 "$source_sfc" "$drawing"
  fi
  convert_times=() iconv_times=() peaks=() first_hash=""
  for ((i = 1; i <= runs; i++)); do
    rm -f "$dir/B$workload".*
    # The last run keeps its work files, so that the usage records can be counted in ALL.SAN.
    keep=()
    [ "$i" -eq "$runs" ] && keep=(--keep-work)
    timed_run "${keep[@]}" || continue 2
    convert_times+=("$run_time")
    peaks+=("$run_peak")
    start=$(now)
    iconv -f CP932 -t UTF-8 "$drawing" > /dev/null
    iconv_times+=("$(elapsed "$start" "$(now)")")
    run_hash=$(cd "$scratch" && sha256sum "$workload/B$workload".*)
    if [ -z "$first_hash" ]; then
      first_hash=$run_hash
    elif [ "$run_hash" != "$first_hash" ]; then
      echo "$workload: run $i wrote other outputs than run 1" >&2
      status=1
    fi
  done
  echo "$first_hash" >> "$hashes"
  convert=$(printf '%s\n' "${convert_times[@]}" | median)
  decode=$(printf '%s\n' "${iconv_times[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
  bytes=$(stat -c %s "$drawing")
  records=$(meta_value "$meta" usage_records)
  printf '%-8s %8.1f %10.3f %9.1f %9.3f %7.2f %14.0f\n' "$workload" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" \
    "$convert" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$decode" \
    "$(awk -v c="$convert" -v d="$decode" 'BEGIN { print (d > 0 ? c / d : 0) }')" \
    "$(awk -v r="$records" -v c="$convert" 'BEGIN { print (c > 0 ? r / c : 0) }')"
  if [ "$drawing_dxf" -eq 1 ]; then
    # The same conversion with the drawing's DXF as well: its time beside the time without it.
    convert_with --drawing-dxf "B${workload}_drawing.dxf"
    [ -n "$with_row" ] && dxf_rows+=("$with_row")
  fi
  if [ "$drawing" != "$source_sfc" ]; then
    # A P21 drawing gives the template and report of its SFC form.
    mkdir -p "$dir/sfc"
    cp "$source_sfc" "$dir/sfc/$workload.sfc"
    rm -f "$dir/sfc/B$workload".*
    "$program" --yes --work-dir "$work" "$dir/sfc/$workload.sfc" > /dev/null 2>&1 || true
    for output in "B$workload.csv" "B$workload.dxf"; do
      if ! cmp -s "$dir/$output" "$dir/sfc/$output"; then
        echo "$workload: $output differs from its SFC form's" >&2
        status=1
      fi
    done
  fi
  if [ "$(meta_value "$meta" cycles)" = 1 ] && [ -f "$work/MEMO/ALL.SAN" ]; then
    counted=$(($(wc -l < "$work/MEMO/ALL.SAN") / 2))
    [ "$counted" = "$records" ] || echo "  $workload: ALL.SAN holds $counted usage records, the generator expected $records"
  fi
  # The same conversions with the HTML report, for the workloads of lines and of figures, and the page
  # in headless Chromium: its first full picture and a layer's check box, each on the screen.
  case "$workload" in plain | figures) ;; *) continue ;; esac
  convert_with --html-report "B$workload.html"
  if [ -n "$with_row" ]; then
    timing="       -        -        -"
    if [ -f "$dir/B$workload.html" ] && command -v chromium > /dev/null && command -v chromedriver > /dev/null; then
      if measured=$(/usr/bin/python3 "$here/page_timing.py" "$dir/B$workload.html" --runs "$runs"); then
        read -r _ first toggle renderer <<< "$measured"
        timing=$(printf '%8.2f %8.3f %8.0f' "$first" "$toggle" "$renderer")
      else
        echo "$workload: the page could not be measured in Chromium" >&2
        status=1
      fi
    fi
    html_lines+=("$with_row $timing")
  fi
done
if [ ${#html_lines[@]} -gt 0 ]; then
  printf '\n%-8s %10s %10s %7s %9s %9s %8s %8s %8s\n' workload "without s" "with HTML s" ratio "peak MB" "page MB" \
    "picture s" "toggle s" "tab MB"
  printf '%s\n' "${html_lines[@]}"
fi

if [ ${#dxf_rows[@]} -gt 0 ]; then
  printf '\n%-8s %10s %10s %7s %9s %9s\n' workload "without s" "with DXF s" ratio "peak MB" "DXF MB"
  printf '%s\n' "${dxf_rows[@]}"
fi

if [ -s "$hashes" ]; then
  if [ "$defaults" -ne 1 ]; then
    echo "outputs: not compared (the expected hashes hold for the default generator settings)"
  elif [ "$write_expected" -eq 1 ]; then
    # Lines of workloads not run this time stay as they were.
    commit=$(git -C "$root" describe --always --dirty 2> /dev/null || echo unknown)
    { echo "# SHA-256 of the benchmark outputs (bench/run-bench.sh --write-expected, tavlo $commit)"
      if [ -f "$expected" ]; then
        grep -v '^#' "$expected" | grep -v -F -f <(awk '{ split($2, p, "/"); print " " p[1] "/" }' "$hashes") || true
      fi
      sort -k2 "$hashes"; } > "$expected.new"
    mv "$expected.new" "$expected"
    echo "outputs: SHA-256 written to ${expected#"$root"/}"
  elif [ -f "$expected" ]; then
    if (cd "$scratch" && sha256sum --quiet -c <(grep -F -f <(awk '{ print $2 }' "$hashes") "$expected")); then
      echo "outputs: byte for byte as in ${expected#"$root"/}"
    else
      echo "outputs: DIFFERENT from ${expected#"$root"/} (see above)"
      status=1
    fi
  else
    echo "outputs: no ${expected#"$root"/} yet (--write-expected makes it)"
  fi
fi

# A real drawing as the user converts it, a whole process each time: the median of single runs, and
# many runs in a row, each beside iconv over the same file. Its outputs are pinned by the corpus tests.
[ -n "$real_drawing" ] || real_drawing="$root/../shared/corpus/sfc/D0LS004Z.SFC"
if [[ " $workloads " == *" real "* ]]; then
  if [ ! -f "$real_drawing" ]; then
    echo "real: no drawing at $real_drawing (--real PATH names one)"
  else
    dir="$scratch/real"
    work="$scratch/work-real"
    mkdir -p "$dir" "$work"
    cp "$real_drawing" "$dir/real.sfc"
    one() { "$program" --yes --work-dir "$work" "$dir/real.sfc" > /dev/null 2>&1; }
    decode_one() { iconv -f CP932 -t UTF-8 "$dir/real.sfc" > /dev/null; }
    single=() single_iconv=()
    for ((i = 1; i <= runs; i++)); do
      start=$(now)
      one || { echo "real: the conversion failed" >&2; status=1; }
      single+=("$(elapsed "$start" "$(now)")")
      start=$(now)
      decode_one
      single_iconv+=("$(elapsed "$start" "$(now)")")
    done
    start=$(now)
    for ((i = 1; i <= real_runs; i++)); do one; done
    many_convert=$(elapsed "$start" "$(now)")
    start=$(now)
    for ((i = 1; i <= real_runs; i++)); do decode_one; done
    many_iconv=$(elapsed "$start" "$(now)")
    c=$(printf '%s\n' "${single[@]}" | median)
    d=$(printf '%s\n' "${single_iconv[@]}" | median)
    printf '\nreal: %s (%d KB): one process %.4f s, iconv %.4f s, ratio %.2f; %d in a row %.2f s, iconv %.2f s, ratio %.2f\n' \
      "$(basename "$real_drawing")" "$(($(stat -c %s "$dir/real.sfc") / 1024))" "$c" "$d" \
      "$(awk -v c="$c" -v d="$d" 'BEGIN { print (d > 0 ? c / d : 0) }')" "$real_runs" "$many_convert" "$many_iconv" \
      "$(awk -v c="$many_convert" -v d="$many_iconv" 'BEGIN { print (d > 0 ? c / d : 0) }')"
    # The same drawing in its P21 form, whose outputs must be the SFC form's.
    real_p21="$(dirname "$real_drawing")/../p21/$(basename "${real_drawing%.*}").P21"
    if [ -f "$real_p21" ]; then
      cp "$real_p21" "$dir/real.p21"
      mkdir -p "$dir/sfc"
      for output in dxf csv; do cp "$dir/Breal.$output" "$dir/sfc/"; done
      one_p21() { "$program" --yes --work-dir "$work" "$dir/real.p21" > /dev/null 2>&1; }
      single=() single_iconv=()
      for ((i = 1; i <= runs; i++)); do
        start=$(now)
        one_p21 || { echo "real: the conversion of the P21 form failed" >&2; status=1; }
        single+=("$(elapsed "$start" "$(now)")")
        start=$(now)
        iconv -f CP932 -t UTF-8 "$dir/real.p21" > /dev/null
        single_iconv+=("$(elapsed "$start" "$(now)")")
      done
      for output in dxf csv; do
        cmp -s "$dir/Breal.$output" "$dir/sfc/Breal.$output" || { echo "real: the P21 form's Breal.$output differs" >&2; status=1; }
      done
      c=$(printf '%s\n' "${single[@]}" | median)
      d=$(printf '%s\n' "${single_iconv[@]}" | median)
      printf 'real: %s (%d KB): one process %.4f s, iconv %.4f s, ratio %.2f\n' "$(basename "$real_p21")" \
        "$(($(stat -c %s "$dir/real.p21") / 1024))" "$c" "$d" "$(awk -v c="$c" -v d="$d" 'BEGIN { print (d > 0 ? c / d : 0) }')"
    fi
  fi
fi

# Instructions, which do not depend on the machine's load: the conversion and iconv under callgrind on
# drawings small enough for it, side by side.
if [ "$instructions" -eq 1 ]; then
  if ! command -v valgrind > /dev/null; then
    echo "instructions: valgrind is not installed"
  else
    dir="$scratch/instructions"
    mkdir -p "$dir"
    generate plain "$dir/plain.sfc" --seed "$seed" --size-mb 5
    generate cycles "$dir/cycles.sfc" --seed "$seed" --size-mb 5 --partials "$partials"
    generate figures "$dir/figures.sfc" --seed "$seed" --figures "$figure_count" --placements 10000
    counted=(plain cycles figures)
    [ -f "$real_drawing" ] && cp "$real_drawing" "$dir/real.sfc" && counted+=(real)
    count() {  # count NAME COMMAND...: the instructions callgrind counted, into $dir/NAME.count
      local name=$1; shift
      valgrind --tool=callgrind --callgrind-out-file="$dir/$name.cg" "$@" > /dev/null 2> "$dir/$name.log" || true
      awk '/^(summary|totals):/ { print $2; exit }' "$dir/$name.cg" > "$dir/$name.count"
    }
    # The drawing DXF goes beside its own copy of the drawing, out of the way of the other outputs.
    rm -rf "$dir/plain-dxf" "$dir/work-plain-dxf"
    mkdir -p "$dir/plain-dxf"
    cp "$dir/plain.sfc" "$dir/plain-dxf/"
    for name in "${counted[@]}"; do
      rm -rf "$dir/work-$name"
      mkdir -p "$dir/work-$name"
      count "$name" "$program" --yes --work-dir "$dir/work-$name" "$dir/$name.sfc" &
      count "$name-iconv" iconv -f CP932 -t UTF-8 "$dir/$name.sfc" &
    done
    if [ "$drawing_dxf" -eq 1 ]; then
      mkdir -p "$dir/work-plain-dxf"
      count plain-dxf "$program" --yes --work-dir "$dir/work-plain-dxf" --drawing-dxf "$dir/plain-dxf/plain.sfc" &
    fi
    wait
    printf '\n%-8s %8s %16s %16s %7s\n' workload "size MB" "instructions" "iconv" ratio
    for name in "${counted[@]}"; do
      ours=$(cat "$dir/$name.count") theirs=$(cat "$dir/$name-iconv.count")
      printf '%-8s %8.1f %16s %16s %7.2f\n' "$name" "$(stat -c %s "$dir/$name.sfc" | awk '{ print $1 / 1048576 }')" \
        "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print (b > 0 ? a / b : 0) }')"
    done
    if [ -s "$dir/plain-dxf.count" ]; then
      printf 'plain with --drawing-dxf: %s instructions, %.2f times those without it\n' "$(cat "$dir/plain-dxf.count")" \
        "$(awk -v a="$(cat "$dir/plain-dxf.count")" -v b="$(cat "$dir/plain.count")" 'BEGIN { print (b > 0 ? a / b : 0) }')"
    fi
  fi
fi

# Many small drawings at once: one job after the other, then one job per core, each with its own
# work folder; the outputs of both ways must be the same.
if [[ " $workloads " == *" many "* ]]; then
  dir="$scratch/many"
  mkdir -p "$dir"
  export TAVLO_BATCH="$program" TAVLO_GENERATOR="$here/generate_drawing.py"
  settings="$(sha256sum "$here/generate_drawing.py" | cut -d' ' -f1) $many $many_size_mb"
  if [ "$(cat "$dir/settings" 2> /dev/null)" != "$settings" ]; then
    rm -f "$dir"/*.sfc
    seq 1 "$many" | xargs -P "$cores" -I{} python3 "$TAVLO_GENERATOR" plain "$dir/d{}.sfc" --seed {} --size-mb "$many_size_mb"
    echo "$settings" > "$dir/settings"
  fi
  declare -A took
  for jobs in 1 "$cores"; do
    rm -f "$dir"/B*
    rm -rf "$scratch/many-work"
    mkdir -p "$scratch/many-work"
    start=$(now)
    if ! find "$dir" -name 'd*.sfc' -print0 | xargs -0 -P "$jobs" -n 1 sh -c \
      'w=$(mktemp -d "$0/job-XXXXXX") && "$TAVLO_BATCH" --yes --work-dir "$w" "$1" > /dev/null && rm -rf "$w"' \
      "$scratch/many-work"; then
      echo "many: a conversion failed with $jobs jobs" >&2
      status=1
    fi
    took[$jobs]=$(elapsed "$start" "$(now)")
    (cd "$dir" && sha256sum B* | sort -k2) > "$scratch/many-$jobs.sha256"
  done
  if ! cmp -s "$scratch/many-1.sha256" "$scratch/many-$cores.sha256"; then
    echo "many: the outputs of $cores jobs differ from those of one job" >&2
    status=1
  fi
  printf '\nmany: %d drawings of %s MB: one job %.2f s, %d jobs %.2f s, speed-up %.2f\n' "$many" "$many_size_mb" \
    "${took[1]}" \
    "$cores" "${took[$cores]}" "$(awk -v a="${took[1]}" -v b="${took[$cores]}" 'BEGIN { print a / b }')"
fi
# One very long record, as a generator gone wrong writes it: the peak memory of the conversion without
# options and with every option, and each as a multiple of the record's size. The outputs go at once.
if [[ " $workloads " == *" record "* ]]; then
  dir="$scratch/record"
  work="$scratch/work-record"
  mkdir -p "$dir" "$work"
  every=(--sxf-colour-numbers --fullwidth-yen --strip-layer-numbers --renumber --drawing-dxf --html-report)
  printf '
%-9s %9s %10s %7s %10s %7s
' record "size MB" "plain MB" times "every MB" times
  for kind in $record_kinds; do
    for size in $record_sizes; do
      drawing="$dir/$kind-$size.sfc"
      generate record "$drawing" --size-mb "$size" --record-kind "$kind"
      peaks=()
      for options in plain every; do
        opts=()
        [ "$options" = every ] && opts=("${every[@]}")
        if ! /usr/bin/time -v -o "$dir/time.log" "$program" --yes --work-dir "$work" "${opts[@]}" "$drawing" \
          > /dev/null 2> "$dir/stderr.log"; then
          echo "record: the conversion of $kind-$size failed:" >&2
          cat "$dir/stderr.log" >&2
          status=1
        fi
        peaks+=("$(peak_kb "$dir/time.log")")
        rm -f "$dir/B$kind-$size".* "$dir/B$kind-${size}_drawing.dxf"
      done
      printf '%-9s %9d %10.1f %7.2f %10.1f %7.2f\n' "$kind" "$size" \
        "$(awk -v k="${peaks[0]}" 'BEGIN { print k / 1024 }')" "$(awk -v k="${peaks[0]}" -v s="$size" 'BEGIN { print k / 1024 / s }')" \
        "$(awk -v k="${peaks[1]}" 'BEGIN { print k / 1024 }')" "$(awk -v k="${peaks[1]}" -v s="$size" 'BEGIN { print k / 1024 / s }')"
    done
  done
fi
exit "$status"

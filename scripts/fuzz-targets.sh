# The fuzz targets: name, path of the binary under build/fuzz, seeds folder, grown corpus folder.
# The seeds are written by hand and never change; the corpus is what scripts/fuzz-depth.sh kept.
# shellcheck shell=bash
fuzz_targets=(
  "package_fuzzer package/package_fuzzer package/fuzz/seeds package/fuzz/corpus"
  "readme_fuzzer package/readme_fuzzer package/fuzz/readme_seeds package/fuzz/readme_corpus"
  "emulator_fuzzer emulator/emulator_fuzzer emulator/fuzz/seeds emulator/fuzz/corpus"
  "identify_fuzzer device/identify_fuzzer device/fuzz/seeds device/fuzz/corpus"
  "options_fuzzer cli/options_fuzzer cli/fuzz/seeds cli/fuzz/corpus"
  "signature_fuzzer signature/signature_fuzzer signature/fuzz/seeds signature/fuzz/corpus"
)

# Configures the fuzz preset and builds the named targets (all when none are named).
build_fuzz_targets() {
  local names=()
  local entry name
  for entry in "${fuzz_targets[@]}"; do
    read -r name _ _ _ <<<"$entry"
    names+=("$name")
  done
  if (($# > 0)); then names=("$@"); fi
  cmake --preset fuzz >/dev/null
  ninja -C build/fuzz -j2 "${names[@]}"
}

# Prints "NAME: N runs in S s, R runs/s" from a libFuzzer log run with -print_final_stats=1.
report_fuzz_stats() {
  local name=$1 log=$2 seconds=$3
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "fuzz: $name: ${runs:-0} runs in $seconds s, ${rate:-0} runs/s"
}

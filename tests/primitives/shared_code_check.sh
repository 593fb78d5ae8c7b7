#!/bin/bash
# Usage: shared_code_check.sh <object files of every processor-level build>
#
# An inline function or template instantiation with external linkage that
# several level builds define is emitted as a weak symbol in each of them, and
# the linker keeps one copy for all: an SSE4.1 or AVX2 body could then serve
# the baseline build. Such a function must have internal linkage or live in
# the level's own namespace. This check fails when a weak code symbol is
# defined by more than one object with code that differs between them;
# identical copies (an std::initializer_list accessor, say) are harmless.
set -euo pipefail

declare -A seen
bad=0
for sym in $(for o in "$@"; do nm --defined-only "$o" | awk '$2 == "W" { print $3 }' | sort -u; done |
             sort | uniq -d); do
    first=""
    for o in "$@"; do
        nm --defined-only "$o" | awk -v s="$sym" '$2 == "W" && $3 == s { f = 1 } END { exit !f }' || continue
        # Instructions only: addresses and raw bytes vary with the layout.
        body=$(objdump -d --no-show-raw-insn --no-addresses --disassemble="$sym" "$o" |
               sed -n '/^<.*>:$/,$p' | sed 's/<[^>]*>//g')
        if [[ -z "$first" ]]; then
            first=$body
        elif [[ "$body" != "$first" ]]; then
            [[ -n "${seen[$sym]:-}" ]] || echo "differs between level builds: $(c++filt "$sym")"
            seen[$sym]=1
            bad=1
        fi
    done
done
exit $bad

# Splits a binary's debug information into a file beside it and strips the
# binary, as dist/ ships them. Sourced by scripts/dist.sh.
#   split_debug_elf_pe OBJCOPY STRIP FILE    -> FILE stripped, FILE.debug beside it
#   split_debug_macho FILE                   -> FILE stripped, FILE.dSYM beside it
split_debug_elf_pe() {  # objcopy strip file
  local objcopy=$1 strip=$2 file=$3
  "$objcopy" --only-keep-debug "$file" "$file.debug"
  "$strip" --strip-all "$file"
  # The link carries the debug file's name and CRC-32; a debugger given the
  # folder finds and trusts it.
  (cd "$(dirname "$file")" && "$objcopy" --add-gnu-debuglink="$(basename "$file").debug" "$(basename "$file")")
}
split_debug_macho() {  # file (a bundle's executable, or a program)
  local file=$1 dsym=${2:-$1.dSYM}
  local dsymutil strip
  dsymutil=$(command -v dsymutil || command -v dsymutil-14)
  strip=$(command -v llvm-strip || command -v llvm-strip-14)
  "$dsymutil" "$file" -o "$dsym"
  # -S: no debug map; -x: no local symbols. The export trie stays.
  "$strip" -S -x "$file"
}

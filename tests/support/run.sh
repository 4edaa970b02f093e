# Running velto-pack in the shell tests, sourced once VP=(COMMAND...) is set: run ARGS... runs it
# and sets RC, OUT and ERR (carriage returns, which Wine writes, dropped); has TEXT PART tells
# whether TEXT holds PART.
run() {
  "${VP[@]}" "$@" >out.txt 2>err.txt
  RC=$?
  OUT=$(tr -d '\r' <out.txt)
  ERR=$(tr -d '\r' <err.txt)
}

has() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }

# Bytes of small archives by hand: le16 N, le32 N print little-endian bytes; abc_entry_at prints
# an entry holding "abc" with the given time fields (half-seconds, minutes, hours, day, month,
# years since 1980): header and flag 07 with three literals; abc_entry dates it 1995-12-24
# 12:30:30.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
abc_entry_at() {
  le32 $((0x00137457)); le32 "$1"; le32 "$2"; le32 "$3"; le32 "$4"; le32 "$5"; le32 "$6"
  le32 3; le32 4
  printf '\x07abc'
}
abc_entry() { abc_entry_at 15 30 12 24 12 15; }

# program [MACHINE] [TEXT]: the bytes of the smallest file velto-pack test takes for a Windows
# program: "MZ", e_lfanew (64) at 0x3C, then "PE\0\0" and the COFF Machine field (default
# 0x14C, i386), then TEXT.
program() {
  printf 'MZ%058d' 0 | tr 0 .
  le32 64
  printf 'PE\0\0'
  le16 "${1:-0x14C}"
  printf '%s' "${2:- the installer}"
}

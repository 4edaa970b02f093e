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

# make help: the commands and knobs that the Makefile's "## NAME: text"
# comments document. A comment above "NAME ?= VALUE" is a knob whose default
# is VALUE; above "NAME:", a command; above neither, a knob read from the
# environment by the scripts, whose text gives its default.
function flush(line, name, text) {
  if (pending == "") return
  name = pending; sub(/: .*/, "", name)
  text = pending; sub(/^[^:]*: /, "", text)
  if (line ~ "^" name " *[?]=") {
    value = line; sub(/^[^=]*[?]= */, "", value)
    knobs = knobs sprintf("  %-15s %s (default: %s)\n", name, text, value == "" ? "none" : value)
  } else if (line ~ "^" name ":") {
    commands = commands sprintf("  make %-19s %s\n", name, text)
  } else {
    knobs = knobs sprintf("  %-15s %s\n", name, text)
  }
  pending = ""
}
/^## / { flush(""); pending = substr($0, 4); next }
{ flush($0) }
END {
  flush("")
  printf "Commands:\n%s\nKnobs, as in make test REPEAT=5 or make run RUNTIME=dxvk:\n%s", commands, knobs
}

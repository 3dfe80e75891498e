#!/usr/bin/env zsh
# Prints, one a line, what zsh's completion of rummage offers at the end of a command line:
#   complete-zsh.zsh COMPLETION_FOLDER 'COMMAND LINE'
# An interactive zsh without start-up files runs in a pseudo-terminal (zpty) with the
# completion system loaded from COMPLETION_FOLDER (the one holding _rummage) and zsh's own
# functions; the line is typed into it followed by <Tab>, bound to a completion widget that
# records every match the completion adds instead of showing it.
emulate -L zsh
setopt err_return
folder=${1:A} line=$2
zmodload zsh/zpty

out=$(mktemp) || exit 1
trap 'rm -f $out; zpty -d complete 2>/dev/null' EXIT
zpty complete zsh -f -i
# The shell's set-up, typed as one line: the completion system, then the recording widget.
# compadd is wrapped: a call that only asks for matches (-O, -A, -D) goes through unchanged;
# any other adds its matches as usual and also writes them to the file.
zpty -w complete "PROMPT='' fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D;
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd \"\$@\"; return; fi
  local -a __found; builtin compadd -A __found \"\$@\"; print -rl -- \$__found >>${(q)out}
  builtin compadd \"\$@\"
}
__record() { _main_complete; print -r -- '<end>' >>${(q)out} }
zle -C __record complete-word __record; bindkey '^I' __record"
zpty -w -n complete "${line}"$'\t'
# The widget writes <end> once the completion has run.
until grep -qx '<end>' $out 2>/dev/null; do sleep 0.05; done
grep -vx '<end>' $out | sort -u

# bash completion for rummage, the command-line file finder.              -*- shell-script -*-
# Offers the options, short and long; nothing for a thread count (-j N, -jN, --threads N,
# --threads=N) nor for FILESPEC, a name pattern rather than a file; the directories for
# STARTDIR; nothing after it. After "--" every word is an operand. Needs bash-completion, which
# loads it from its completions folder.

_rummage()
{
    local cur prev words cword split
    _init_completion -s || return

    # The words before the current one: the operands among them, whether "--" has ended the
    # options, and whether the last of them waits for its thread count.
    local i word operands=0 ended=false wants_count=false
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if $wants_count; then
            wants_count=false
        elif $ended || [[ $word != -?* ]]; then
            ((operands++))
        elif [[ $word == -- ]]; then
            ended=true
        elif [[ $word == --threads ]]; then
            wants_count=true
        elif [[ $word == -+([!-j])j || $word == -j ]]; then
            # short options whose first j ends the word: the count is the next word
            wants_count=true
        fi
    done
    if $wants_count || { $split && [[ $prev == --threads ]]; }; then
        return
    fi

    if ! $ended && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-r --recursive -s --sort -0 --null -c --count -j --threads
            --help --version --' -- "$cur"))
    elif ((operands == 1)); then
        _filedir -d
    fi
} &&
    complete -F _rummage rummage

# ex: filetype=sh

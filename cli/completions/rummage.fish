# fish completion for rummage, the command-line file finder. Offers the options, short and long;
# nothing for a thread count (-j N, -jN, --threads N, --threads=N) nor for FILESPEC, a name
# pattern rather than a file; the directories for STARTDIR; nothing after it. After "--" every
# word is an operand.

# Whether the word being completed is AWHAT: "startdir" (the second operand) or "end" (where
# "--" may end the options).
function __rummage_completing -a what
    set -l operands 0
    set -l ended false
    set -l wants_count false
    for word in (commandline -opc)[2..-1]
        if $wants_count
            set wants_count false
        else if $ended; or not string match -qr -- '^-.' $word
            set operands (math $operands + 1)
        else if test $word = --
            set ended true
        else if test $word = --threads; or string match -qr -- '^-[^-j]*j$' $word
            # the thread count is the next word
            set wants_count true
        end
    end
    set -l option false
    string match -q -- '-*' (commandline -ct); and not $ended; and set option true
    switch $what
        case startdir
            not $wants_count; and not $option; and test $operands -eq 1
        case end
            not $wants_count; and $option
    end
end

complete -c rummage -f
complete -c rummage -s r -l recursive -d 'search the directories below STARTDIR too'
complete -c rummage -s s -l sort -d 'list the paths in ascending order, ignoring case'
complete -c rummage -s 0 -l null -d 'end each path with a NUL byte instead of a newline'
complete -c rummage -s c -l count -d 'print only the number of files found'
complete -c rummage -s j -l threads -x -d 'read directories on N threads'
complete -c rummage -l help -d 'print the help and exit'
complete -c rummage -l version -d 'print the version and exit'
complete -c rummage -n '__rummage_completing end' -a '\--' -d 'end the options'
complete -c rummage -n '__rummage_completing startdir' -a '(__fish_complete_directories (commandline -ct))'

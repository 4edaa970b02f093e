# bash completion for velto-pack: commands, each command's options, code pages, folders for -C.
_velto_pack() {
    local cur prev command options
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'create list extract test --help --version' -- "$cur"))
        return
    fi
    command=${COMP_WORDS[1]}
    case $prev in
        --codepage)
            COMPREPLY=($(compgen -W '874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258' -- "$cur"))
            return ;;
        -C)
            [ "$command" = extract ] && COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -j|--jobs)
            return ;;
    esac
    case $command in
        create) options='-q --quiet --no-installer --no-checksums --codepage -j --jobs' ;;
        list) options='-v --verbose --codepage' ;;
        extract) options='-C -k --keep -q --quiet --codepage' ;;
        test) options='-q --quiet --no-installer' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _velto_pack velto-pack

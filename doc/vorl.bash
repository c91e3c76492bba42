# Bash completion of vorl, unvorl and vorlcat: the conventional options, their
# values where they name a file, and the files to work on, those ending in
# .vorled (and directories) when the command line decompresses, tests or lists.

_vorl_decompresses()
{
    local decompress= word
    case ${COMP_WORDS[0]##*/} in
        unvorl | vorlcat) decompress=1 ;;
    esac
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            --decompress | --test | --list) decompress=1 ;;
            --compress) decompress= ;;
            --*) ;;
            -*[dtl]*) decompress=1 ;;
            -*z*) decompress= ;;
        esac
    done
    [[ $decompress ]]
}

_vorl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local long="--compress --decompress --test --list --stdout --keep --rm --force --recursive --quiet
        --verbose --threads= --memory= --block-size= --single-stream --window= --no-repeats --order=
        --max-path-order= --sparse= --no-path-compression --model-memory= --order-limit= --filter= --fast --best --range= --robot
        --help --version"
    local short="-z -d -t -l -c -o -k -f -r -q -v -T -M -1 -2 -3 -4 -5 -6 -7 -8 -9 -h -V"
    COMPREPLY=()
    case $prev in
        -o)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -T | -M) return ;;
    esac
    case $cur in
        --*=*) return ;;
        --*)
            COMPREPLY=($(compgen -W "$long" -- "$cur"))
            if [[ ${COMPREPLY[0]} == *= ]]; then
                compopt -o nospace 2>/dev/null
            fi
            return 0
            ;;
        -?*)
            COMPREPLY=($(compgen -W "$short $long" -- "$cur"))
            return
            ;;
    esac
    compopt -o filenames 2>/dev/null
    if _vorl_decompresses; then
        COMPREPLY=($(compgen -f -X '!*.vorled' -- "$cur") $(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}

complete -F _vorl vorl unvorl vorlcat

# Completion of vlumo and unvlumo for bash: their options, the value each
# option that takes one expects, and the files each program works on (any
# file for vlumo; for unvlumo, and vlumo -d, -t or -l, .vlz files and
# directories, any file where none of those matches).
#
# It needs nothing of the bash-completion package, so that it also works
# where only bash is there: installed as completions/vlumo and
# completions/unvlumo, that package loads it for either command; elsewhere
# `source` it.

_vlumo_shared_options='-c --stdout -o --output -f --force -k --keep --rm
    -n --no-name -r --recursive -T --threads -v --verbose -q --quiet
    -d --decompress -t --test -l --list -1 -2 -3 -4 -5 -6 -7 -8 -9 --fast
    --best -S --suffix -h --help -V --version --'
_vlumo_encoder_options='-C --check --name'

# Files and directories that start with $1, for COMPREPLY. With "containers"
# as $2, .vlz files and directories only, where any match.
_vlumo_files() {
    local IFS=$'\n' word=$1
    compopt -o filenames 2>/dev/null
    COMPREPLY=()
    if [[ $2 == containers ]]; then
        COMPREPLY=($(compgen -f -X '!*.vlz' -- "$word") $(compgen -d -- "$word"))
        ((${#COMPREPLY[@]} > 0)) && return
    fi
    COMPREPLY=($(compgen -f -- "$word"))
}

_vlumo_complete() {
    local program=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} prev= prefix=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--output=x": bash breaks the word at "=" (COMP_WORDBREAKS), giving
    # "--output" "=" "x"; where "=" breaks nothing, it stays one word.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        prefix=$prev=
        cur=${cur#*=}
    fi

    # What the words before this one ask for: "--" ends the options, and
    # vlumo -d, -t and -l work on containers.
    local i word ended= containers=
    [[ $program == unvlumo ]] && containers=containers
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ -n $ended ]] && break
        case $word in
        --) ended=1 ;;
        --d* | --te* | --l*) containers=containers ;;
        --*) ;;
        -?*)
            # The letters of a bundle up to one that takes a value.
            word=${word#-}
            [[ ${word%%[oTS]*} == *[dtl]* ]] && containers=containers
            ;;
        esac
    done

    if [[ -z $ended ]]; then
        local value=
        # A long option, whole or cut short, or a bundle of letters that
        # ends in one that takes a value.
        case $prev in
        --o*) value=file ;;
        --th*) value=threads ;;
        --na*) [[ $program == vlumo ]] && value=name ;;
        --su*) value=suffix ;;
        --*) ;;
        -*o) value=file ;;
        -*T) value=threads ;;
        -*S) value=suffix ;;
        esac
        case $value in
        file | name)
            _vlumo_files "$cur"
            ;;
        threads)
            local cpus
            cpus=$(getconf _NPROCESSORS_ONLN 2>/dev/null) || cpus=1
            COMPREPLY=($(compgen -W "$(seq 1 "${cpus:-1}")" -- "$cur"))
            ;;
        suffix)
            COMPREPLY=($(compgen -W '.vlz' -- "$cur"))
            ;;
        esac
        if [[ -n $value ]]; then
            [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
            return 0
        fi
        if [[ $cur == -* ]]; then
            local options=$_vlumo_shared_options
            [[ $program == vlumo ]] && options+=" $_vlumo_encoder_options"
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return 0
        fi
    fi
    _vlumo_files "$cur" "$containers"
    return 0
}

complete -F _vlumo_complete vlumo unvlumo

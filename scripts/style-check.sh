#!/usr/bin/env bash
# The style checks of CI, to run before asking for a merge.
#
#   scripts/style-check.sh format
#       clang-format 14 over every tracked .cpp and .h file: fails when one
#       would change (run `clang-format -i FILE` to change it).
#   scripts/style-check.sh tidy [BUILD_DIR]
#       clang-tidy 14 (the checks of .clang-tidy) over the .cpp and .h files
#       changed since the branch left main, with the compile commands of
#       BUILD_DIR (default: build, which must have been built). Fails on any
#       warning. Without any main to compare with (a clean clone of one
#       branch), SOLLERIN_TIDY_RANGE names the commits to check, such as
#       "abc123..HEAD"; unset, nothing is checked.
#
# SOLLERIN_TIDY_BASE chooses the branch to compare with (default: origin/main,
# else main). JOBS sets how many files are checked at once (default: 2).
set -euo pipefail
cd "$(dirname "$0")/.."

# The formatting and the checks are those of version 14; a newer one formats
# some lines differently.
tool()
{
    if command -v "$1-14" >/dev/null 2>&1; then
        echo "$1-14"
    elif command -v "$1" >/dev/null 2>&1; then
        echo "$1"
    else
        echo "style-check: $1 is missing (scripts/install-deps.sh installs it)" >&2
        exit 2
    fi
}

check_format()
{
    local clang_format
    clang_format=$(tool clang-format)
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$clang_format" --dry-run -Werror
    echo "style-check: every C++ file is formatted"
}

# The C++ files changed against the base, one a line; those deleted are left out.
changed_files()
{
    local base=${SOLLERIN_TIDY_BASE:-}
    if [ -z "$base" ]; then
        for candidate in origin/main main; do
            if git rev-parse -q --verify "$candidate^{commit}" >/dev/null; then
                base=$candidate
                break
            fi
        done
    fi
    if [ -n "$base" ]; then
        local fork
        fork=$(git merge-base "$base" HEAD) || {
            echo "style-check: $base and HEAD have no commit in common" >&2
            return 1
        }
        # Against the working tree, so that changes not yet committed count too.
        git diff --name-only --diff-filter=d "$fork" -- '*.cpp' '*.h'
    elif [ -n "${SOLLERIN_TIDY_RANGE:-}" ]; then
        git diff --name-only --diff-filter=d "$SOLLERIN_TIDY_RANGE" -- '*.cpp' '*.h'
    fi
}

check_tidy()
{
    local build_dir=${1:-build}
    local clang_tidy
    clang_tidy=$(tool clang-tidy)
    if [ ! -f "$build_dir/compile_commands.json" ]; then
        echo "style-check: no $build_dir/compile_commands.json: build $build_dir first" >&2
        exit 2
    fi
    local changed
    changed=$(changed_files) || exit 2
    local files=()
    local f
    while IFS= read -r f; do
        [ -n "$f" ] && [ -f "$f" ] && files+=("$f")
    done <<<"$changed"
    if [ ${#files[@]} -eq 0 ]; then
        echo "style-check: no C++ file changed, nothing for clang-tidy"
        return 0
    fi
    echo "style-check: clang-tidy on ${#files[@]} changed files"
    # A header is checked through the files that include it (HeaderFilterRegex),
    # and on its own with the flags of a source file beside it.
    printf '%s\0' "${files[@]}" |
        xargs -0 -r -n 1 -P "${JOBS:-2}" sh -c \
            'out=$("$0" -p "$1" --quiet --warnings-as-errors="*" "$2" 2>&1); rc=$?
             printf "%s\n" "$out" | grep -v "^[0-9]* warnings\? generated\.$" || true
             exit $rc' "$clang_tidy" "$build_dir" ||
        {
            echo "style-check: clang-tidy found something (above)" >&2
            exit 1
        }
    echo "style-check: clang-tidy found nothing"
}

case "${1:-}" in
format) check_format ;;
tidy) check_tidy "${2:-build}" ;;
*)
    echo "usage: $0 format | tidy [BUILD_DIR]" >&2
    exit 2
    ;;
esac

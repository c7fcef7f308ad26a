#!/usr/bin/env bash
# make linux-workflow: the Linux workflow's job (.github/workflows/linux.yml)
# for each Debian release of its matrix, its steps as written, in a fresh
# minimal root of that release (debootstrap, as the job's debian:N
# container is made), as root, as the forge's runner runs them in the
# container. Measures and prints: each step's wall time and exit status, and
# the packages that the steps installed beyond what the root had; never part
# of make test or CI.
#
#   scripts/linux-workflow.sh [DEBIAN...]     (default: every release, 12 13)
#
# A step's run: is run with bash -eo pipefail in the checkout, as the
# runner's default shell does; actions/checkout is a clone of the current
# commit; actions/upload-artifact only says what it would keep (and fails,
# as it would, where it must keep something and finds nothing). A step's if:
# is read for the matrix and for success() and failure(). Each release's
# figures go to build/linux-workflow/debian-N.txt. This machine's own
# certificate authorities (/usr/local/share/ca-certificates, and Node's
# NODE_EXTRA_CA_CERTS) go into the root: where this machine's network
# passes through a TLS proxy of its own, the root's does too, as the
# forge's does not.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/root.sh
source scripts/lib/root.sh

workflow=.github/workflows/linux.yml
out=build/linux-workflow
# Where the runner puts a container job's checkout.
workspace=/__w/quenzibar/quenzibar
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(12 13)
[ -z "$(git status --porcelain)" ] ||
  echo "linux-workflow: uncommitted changes are not run; running $(git rev-parse --short HEAD)" >&2
mkdir -p "$out"

# plan DEBIAN DIR: the job's steps for that matrix entry, a line each:
# "KIND<tab>IF_OK<tab>IF_FAILED<tab>NAME<tab>ARG", KIND run (ARG its script,
# written into DIR), checkout, or upload (ARG "MUST PATH..."); IF_OK and
# IF_FAILED say whether the step runs while the job has passed so far, and
# after a step has failed. First line: "image<tab>IMAGE".
plan() {
  python3 - "$workflow" "$1" "$2" <<'PY'
import re, sys, yaml
workflow, debian, folder = sys.argv[1], sys.argv[2], sys.argv[3]
job = yaml.safe_load(open(workflow))["jobs"]["debian"]
if debian not in [str(d) for d in job["strategy"]["matrix"]["debian"]]:
    sys.exit(f"linux-workflow: the workflow's matrix has no Debian {debian}")
matrix = {"debian": int(debian)}

def expand(text):
    return re.sub(r"\$\{\{\s*matrix\.(\w+)\s*\}\}", lambda m: str(matrix[m.group(1)]), str(text))

def when(condition, failed):
    if condition is None:
        return not failed
    expression = str(condition).replace("${{", "").replace("}}", "")
    expression = re.sub(r"matrix\.(\w+)", lambda m: repr(matrix[m.group(1)]), expression)
    expression = expression.replace("&&", " and ").replace("||", " or ").replace("!", " not ")
    expression = expression.replace(" not =", "!=")
    names = {"success": lambda: not failed, "failure": lambda: failed, "always": lambda: True}
    return bool(eval(expression, {"__builtins__": {}}, names))

print(f"image\t{expand(job['container'])}")
for number, step in enumerate(job["steps"], 1):
    name = expand(step.get("name", step.get("uses", "")))
    flags = f"{int(when(step.get('if'), False))}\t{int(when(step.get('if'), True))}"
    if "run" in step:
        script = f"{folder}/step-{number}.sh"
        with open(script, "w") as f:
            f.write(expand(step["run"]))
        print(f"run\t{flags}\t{name}\t{script}")
    elif step["uses"].startswith("actions/checkout@"):
        print(f"checkout\t{flags}\t{name}\t")
    elif step["uses"].startswith("actions/upload-artifact@"):
        given = step.get("with", {})
        must = given.get("if-no-files-found", "warn") == "error"
        paths = " ".join(expand(given["path"]).split())
        print(f"upload\t{flags}\t{name}\t{int(must)} {paths}")
    else:
        sys.exit(f"linux-workflow: no stand-in here for the step {name} ({step['uses']})")
PY
}

# in_root COMMAND...: COMMAND in the checkout, in the root, as the runner's
# container would run it.
in_root() {
  # shellcheck disable=SC2016 # the root's shell expands them
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    CI=true GITHUB_ACTIONS=true GITHUB_WORKSPACE="$workspace" \
    ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} \
    bash -c 'cd "$GITHUB_WORKSPACE" && exec "$@"' in-root "$@"
}

# job DEBIAN: the job's steps for DEBIAN in a fresh root; its figures into
# OUT/debian-DEBIAN.txt.
job() {
  local debian=$1 steps image suite kind ok if_failed name arg failed=0 started status
  local base report=$out/debian-$1.txt
  steps=$(mktemp -d)
  plan "$debian" "$steps" >"$steps/plan"
  image=$(sed -n 's/^image\t//p' "$steps/plan")
  case $image in
    debian:12) suite=bookworm ;;
    debian:13) suite=trixie ;;
    *) echo "linux-workflow: no Debian suite for the container $image" >&2; return 1 ;;
  esac
  trap root_remove EXIT
  root_make "$suite" "linux-workflow-debian-$debian"
  base=$(root_packages)
  mkdir -p "$root$workspace" "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null ||
    true
  cp "$steps"/step-*.sh "$root/tmp/" 2>/dev/null || true
  {
    echo "The Linux workflow's job for Debian $debian ($image, as a fresh $suite root), commit" \
      "$(git rev-parse --short HEAD), on $(nproc) cores, $(date -u +%Y-%m-%d):"
  } | tee "$report"
  while IFS=$'\t' read -r kind ok if_failed name arg; do
    [ "$kind" != image ] || continue
    if { [ $failed = 0 ] && [ "$ok" = 0 ]; } || { [ $failed = 1 ] && [ "$if_failed" = 0 ]; }; then
      printf '  %-72s skipped\n' "$name" | tee -a "$report"
      continue
    fi
    started=$SECONDS
    status=0
    case $kind in
      run) in_root bash --noprofile --norc -eo pipefail "/tmp/${arg##*/}" || status=$? ;;
      checkout)
        rmdir "$root$workspace"
        git clone -q "$PWD" "$root$workspace" || status=$?
        ;;
      upload)
        local must pattern found=0
        read -r must pattern <<<"$arg"
        for pattern in $pattern; do
          found=$((found + $(in_root bash -c "shopt -s nullglob; for f in $pattern; do echo \"\$f\"; done" | wc -l)))
        done
        echo "  (would keep $found paths: $arg)"
        [ "$must" = 0 ] || [ "$found" -gt 0 ] || status=1
        ;;
    esac
    [ $status = 0 ] || failed=1
    printf '  %-72s %5d s  exit %d\n' "$name" $((SECONDS - started)) $status | tee -a "$report"
  done <"$steps/plan"
  {
    echo "  packages the steps installed beyond the root's $(wc -l <<<"$base"):" \
      "$(comm -13 <(echo "$base") <(root_packages) | wc -l)"
    comm -13 <(echo "$base") <(root_packages) | tr '\n' ' ' | fold -s -w 100 | sed 's/^/    /'
    echo
  } | tee -a "$report"
  root_remove
  trap - EXIT
  rm -rf "$steps"
  return $failed
}

status=0
for debian in "${releases[@]}"; do
  job "$debian" || status=1
done
echo "linux-workflow: figures in $out"
exit $status

#!/usr/bin/env python3
"""Checks the user documentation: README.md and docs/*.md.

  check_docs.py links SOURCE_DIR
      Every relative link of every page names a file that exists, and every
      #anchor names a heading of the page it points to (headings turned into
      anchors as GitHub does).  Every fenced shell block says whether it is
      run: its info string is "sh runnable" (run by `run`) or "sh not-run".
      Every page of docs/ is reachable from README.md within two links, and
      every page the README names is one link away.

  check_docs.py run SOURCE_DIR BIN_DIR WORK_DIR
      Runs every "sh runnable" block, page by page, in a fresh copy of the
      parts of the source tree the commands use (examples/), with BIN_DIR as
      build-example/ and on PATH.  The blocks of one page run in one shell, one
      after another, so a block may use what an earlier one made; a command
      that fails stops the page and fails the check, naming page and line.

  check_docs.py man BUILD_DIR WORK_DIR PROGRAM_FILE...
      Installs the build to WORK_DIR (cmake --install) and checks each
      program's manual page there: `man` finds it on MANPATH, `groff -ww -z`
      reads it without a warning, and every option and word of its --help
      text's option lists appears in it.

  check_docs.py script PAGE [HEADING]
      Writes the "sh runnable" blocks of PAGE as one bash script, stopping at
      the heading HEADING when given (./run_example.sh runs the tutorial so).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

FENCE = re.compile(r'^(```+|~~~+)(.*)$')
LINK = re.compile(r'(?<!\\)\[(?:[^\]\\]|\\.)*\]\(([^()\s]+)(?:\s+"[^"]*")?\)')
SHELL_LANGS = {'sh', 'bash', 'shell', 'console'}


def pages(root):
    result = [root / 'README.md']
    result += sorted((root / 'docs').glob('*.md'))
    return result


def blocks(text):
    """Yields (info string, first line number, lines) of each fenced block."""
    lines = text.split('\n')
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if m:
            mark, info = m.group(1), m.group(2).strip()
            start = i + 1
            j = start
            while j < len(lines) and not lines[j].startswith(mark):
                j += 1
            yield info, start + 1, lines[start:j]
            i = j + 1
        else:
            i += 1


def prose(text):
    """The page without its fenced blocks and inline code."""
    out = []
    inside = None
    for line in text.split('\n'):
        m = FENCE.match(line)
        if m and (inside is None or line.startswith(inside)):
            inside = None if inside else m.group(1)
            out.append('')
            continue
        out.append('' if inside else re.sub(r'`[^`]*`', '', line))
    return '\n'.join(out)


def anchor(heading):
    text = re.sub(r'`', '', heading.strip().lower())
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    found = set()
    seen = {}
    for line in prose(path.read_text()).split('\n'):
        m = re.match(r'^#{1,6}\s+(.*?)\s*#*\s*$', line)
        if m:
            a = anchor(m.group(1))
            n = seen.get(a, 0)
            seen[a] = n + 1
            found.add(a if n == 0 else f'{a}-{n}')
    return found


def check_links(root):
    faults = []
    graph = {}
    for page in pages(root):
        text = page.read_text()
        targets = set()
        for number, line in enumerate(prose(text).split('\n'), 1):
            for target in LINK.findall(line):
                if re.match(r'^[a-z]+:', target):
                    continue  # https:, mailto: are not checked here
                path, _, frag = target.partition('#')
                dest = (page.parent / path).resolve() if path else page.resolve()
                where = f'{page.relative_to(root)}:{number}'
                if not dest.exists():
                    faults.append(f'{where}: link to a missing file: {target}')
                    continue
                if frag and dest.suffix == '.md' and frag not in anchors(dest):
                    faults.append(f'{where}: no heading for #{frag} in {dest.relative_to(root)}')
                if dest.suffix == '.md':
                    targets.add(dest)
        graph[page.resolve()] = targets
        for info, number, _ in blocks(text):
            words = info.split()
            if words and words[0] in SHELL_LANGS and words[1:2] not in (['runnable'], ['not-run']):
                faults.append(f'{page.relative_to(root)}:{number - 1}: a shell block says neither '
                              f'"runnable" nor "not-run": ```{info}')
    readme = (root / 'README.md').resolve()
    near = set(graph[readme])
    for page in list(near):
        near |= graph.get(page, set())
    for page in pages(root)[1:]:
        if page.resolve() not in near:
            faults.append(f'{page.relative_to(root)}: not reachable from README.md within two links')
    return faults


def run_blocks(root, bin_dir, work):
    faults = []
    work = pathlib.Path(work)
    for page in pages(root):
        script = []
        for info, number, lines in blocks(page.read_text()):
            if info.split()[:2] == ['sh', 'runnable']:
                script.append(f'echo "+++ {page.relative_to(root)}:{number}" >&2')
                script.extend(lines)
        if not script:
            continue
        top = work / page.stem
        if top.exists():
            shutil.rmtree(top)
        top.mkdir(parents=True)
        shutil.copytree(root / 'examples', top / 'examples')
        # The state ./run_example.sh leaves: the programs, and the examples
        # copied and already fitted.
        os.symlink(bin_dir, top / 'build-example')
        shutil.copytree(root / 'examples' / 'kinases', top / '_example_run')
        shutil.copytree(root / 'examples' / 'villin', top / '_structure_run')
        # Debian's programs before any other Python on the path: the Debian
        # pymol script runs the python3 it finds first.
        env = dict(os.environ, PATH=f'{bin_dir}:/usr/bin:{os.environ["PATH"]}')
        body = 'set -euo pipefail\n' + '\n'.join(script) + '\n'
        done = subprocess.run(['bash', '-c', body], cwd=top, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            last = [l for l in done.stderr.split('\n') if l.startswith('+++ ')]
            where = last[-1][4:] if last else str(page.relative_to(root))
            faults.append(f'{where}: a block ended with status {done.returncode}\n'
                          + done.stderr[-2000:])
        else:
            print(f'{page.relative_to(root)}: {len(script)} lines run', file=sys.stderr)
    return faults


OPTION = re.compile(r'(?<![\w-])(--?[a-zA-Z][\w-]*)')


def check_man(build, work, programs):
    faults = []
    work = pathlib.Path(work).resolve()
    if work.exists():
        shutil.rmtree(work)
    done = subprocess.run(['cmake', '--install', str(build), '--prefix', str(work)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        return [f'cmake --install {build} failed:\n{done.stdout}']
    mandir = work / 'share' / 'man'
    env = dict(os.environ, MANPATH=str(mandir), LC_ALL='C.UTF-8', MANWIDTH='100')
    for program in programs:
        name = pathlib.Path(program).name
        page = mandir / 'man1' / f'{name}.1'
        if not page.is_file():
            faults.append(f'{name}: no manual page {page}')
            continue
        found = subprocess.run(['man', '-w', name], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        if found.returncode != 0 or pathlib.Path(found.stdout.strip()).resolve() != page.resolve():
            faults.append(f'{name}: man -w does not find {page}: {found.stdout}{found.stderr}')
        shown = subprocess.run(['man', '-l', str(page)], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        if shown.returncode != 0 or 'SYNOPSIS' not in shown.stdout:
            faults.append(f'{name}: man -l {page} shows no page: {shown.stderr}')
        lint = subprocess.run(['groff', '-man', '-ww', '-z', str(page)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if lint.returncode != 0 or lint.stderr:
            faults.append(f'{name}: groff -ww -z warns:\n{lint.stderr}')
        # The page as text on one long line per paragraph, so that no option
        # is broken at a line end.
        text = subprocess.run(['groff', '-man', '-Tutf8', '-rLL=2000n', '-P-cbou', str(page)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout
        help_text = subprocess.run([program, '--help'], stdout=subprocess.PIPE, text=True).stdout
        for option in sorted(set(OPTION.findall(help_text))):
            if option not in text:
                faults.append(f'{name}: {option} of --help is missing from the manual page')
        first = help_text.split('\n\n')[1].split()[:12]
        if ' '.join(first) not in ' '.join(text.split()):
            faults.append(f'{name}: the manual page lacks the description of --help')
    return faults


def script(page, heading):
    text = page.read_text()
    if heading:
        cut = re.search(r'^#+ ' + re.escape(heading) + r'\s*$', text, re.M)
        if cut:
            text = text[:cut.start()]
    lines = ['set -euo pipefail']
    for info, _, body in blocks(text):
        if info.split()[:2] == ['sh', 'runnable']:
            lines.extend(body)
    return '\n'.join(lines)


def main(argv):
    if len(argv) == 3 and argv[1] == 'links':
        faults = check_links(pathlib.Path(argv[2]).resolve())
    elif len(argv) == 5 and argv[1] == 'run':
        faults = run_blocks(pathlib.Path(argv[2]).resolve(), pathlib.Path(argv[3]).resolve(), argv[4])
    elif len(argv) >= 4 and argv[1] == 'man':
        faults = check_man(argv[2], argv[3], argv[4:])
    elif len(argv) in (3, 4) and argv[1] == 'script':
        print(script(pathlib.Path(argv[2]), argv[3] if len(argv) == 4 else None))
        return 0
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

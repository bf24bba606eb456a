#!/usr/bin/env python3
"""Writes a program's manual page from its --help text.

    make-manpage.py PROGRAM_FILE NAME VERSION OUTPUT [OTHER_NAME ...]

Runs PROGRAM_FILE --help and turns the text into a man(7) page, so that the
help text in the program's source is the one source of both.  The help text
has this shape (programs/help.h):

    Usage: NAME WORDS...            the synopsis; more lines indented, or
           NAME OTHER WORDS...      beginning with the name, continue it
    <blank>
    What the program does.          the description, one or more paragraphs
    <blank>
    Reads, from the current folder: a heading: one line, ending in ':', after
      term      what it is          a blank line; entries of a term and its
                more of it          text, two blanks or more between them
    Plain lines                     a paragraph within the section
    ...
    NAME VERSION (cite as: ...)     the last line

Headings become sections: "Reads ..." FILES READ, "Words ..." and
"Options ..." and "Every Talwick program also answers" OPTIONS, "Writes ..."
FILES WRITTEN, "Exit statuses" EXIT STATUS, any other its own upper-case
name.  OTHER_NAME words are named under SEE ALSO.
"""
import re
import subprocess
import sys


def escape(text):
    """Text for a roff text line: backslashes, leading dots and quotes, and
    the hyphens of options and negative numbers as minus signs."""
    text = text.replace('\\', '\\e')
    text = re.sub(r'(^|[\s(\[|,=/"\'])-', lambda m: m.group(1) + '\\-', text)
    text = re.sub(r'(?<=\\-)-', '\\-', text)
    text = ''.join(c if ord(c) < 128 else f'\\[u{ord(c):04X}]' for c in text)
    if text[:1] in ('.', "'"):
        text = '\\&' + text
    return text


def section_name(heading):
    h = heading.rstrip(':')
    if h.startswith('Reads'):
        return 'FILES READ'
    if h.startswith(('Words', 'Options', 'Every Talwick program')):
        return 'OPTIONS'
    if h.startswith('Writes'):
        return 'FILES WRITTEN'
    if h.startswith('Exit status'):
        return 'EXIT STATUS'
    return h.upper()


ENTRY = re.compile(r'^  (\S.*?)(?:\s{2,}(\S.*))?$')
INNER_ITEM = re.compile(r'^\S+\s{2,}\S')


def parse(text, name):
    """Returns (synopsis lines, description paragraphs, sections, version).
    A section is (heading, items); an item is ('para', lines) or
    ('entry', term, description lines)."""
    lines = text.rstrip('\n').split('\n')
    version = lines.pop() if lines and lines[-1].startswith(name + ' ') else ''
    while lines and not lines[-1].strip():
        lines.pop()
    i = 0
    synopsis = []
    if lines and lines[0].startswith('Usage: '):
        synopsis.append(lines[0][len('Usage: '):])
        i = 1
        while i < len(lines) and lines[i].strip():
            # Lines are kept as they stand, the indentation under "Usage: " cut.
            synopsis.append(lines[i][len('Usage: '):] if lines[i].startswith(' ' * 7) else lines[i])
            i += 1
    if not synopsis:
        synopsis.append(name + ' ...')
    # The column the entries' texts start at, as most entries have it.
    starts = {}
    for line in lines[i:]:
        m = ENTRY.match(line)
        if m and m.group(2) and not line.startswith('   '):
            at = line.index(m.group(2), len(m.group(1)) + 2)
            starts[at] = starts.get(at, 0) + 1
    column = max(starts, key=starts.get) if starts else 0
    description = []
    sections = []
    current = None  # the items of the section being read
    paragraph = []
    previous_blank = True
    for line in lines[i:]:
        if not line.strip():
            paragraph = []
            previous_blank = True
            continue
        heading = (previous_blank and not line.startswith(' ') and line.endswith(':')
                   and not re.match(r'^[a-z]', line))
        previous_blank = False
        if heading:
            current = []
            sections.append((line, current))
            paragraph = []
            continue
        if current is None:  # the description
            if not paragraph:
                paragraph = []
                description.append(paragraph)
            paragraph.append(line.strip())
            continue
        if not line.startswith(' '):
            if not paragraph:
                paragraph = []
                current.append(('para', paragraph))
            paragraph.append(line.strip())
            continue
        paragraph = []
        m = ENTRY.match(line)
        if m and not line.startswith('   '):
            term, text = m.group(1), m.group(2)
            if text is None and column and len(line) > column and line[column - 1] == ' ' \
                    and line[column] != ' ':
                # A term as wide as its column meets its text with one blank.
                term, text = line[2:column].strip(), line[column:]
            current.append(('entry', term, [text] if text else []))
        elif current and current[-1][0] == 'entry':
            current[-1][2].append(line.strip())
        else:
            current.append(('para', [line.strip()]))
    return synopsis, description, sections, version


def fill(lines):
    """Text lines of an entry's description: continuation lines are joined
    by the filling; an inner list ("0  every pair") starts each item on a
    line of its own."""
    out = []
    for k, line in enumerate(lines):
        if k > 0 and INNER_ITEM.match(line):
            out.append('.br')
        out.append(escape(line))
    return out


def clause_end(text, mark):
    """Where MARK first stands in TEXT after its 30th letter, outside
    parentheses; -1 if nowhere."""
    depth = 0
    for k, c in enumerate(text):
        depth += (c == '(') - (c == ')')
        if k >= 30 and depth == 0 and text.startswith(mark, k):
            return k
    return -1


def roff(name, version, synopsis, description, sections, cite, others):
    summary = ' '.join(description[0]) if description else name
    summary = re.split(r'(?<=\.)\s', summary, maxsplit=1)[0].rstrip('.')
    # The first clause is enough for a NAME line (cut outside parentheses);
    # a lone verb left at its end ("... columns and reports") goes too.
    for mark in (': ', ', ', '; ', ' and '):
        if len(summary) > 90:
            cut = clause_end(summary, mark)
            if cut > 0:
                summary = summary[:cut]
    summary = re.sub(r' and \w+$', '', summary)
    summary = summary[0].lower() + summary[1:] if summary else summary
    out = [
        f'.TH {name.upper()} 1 "" "Talwick {version}" "Talwick manual"',
        '.SH NAME',
        f'{escape(name)} \\- {escape(summary)}',
        '.SH SYNOPSIS',
        '.nf',
    ]
    for line in synopsis:
        if line.startswith(name + ' ') or line == name:
            out.append(f'\\fB{escape(name)}\\fR' + escape(line[len(name):]))
        else:
            out.append(escape(line))
    out += [f'\\fB{escape(name)}\\fR \\-\\-help | \\-h | \\-\\-version', '.fi', '.SH DESCRIPTION']
    for k, paragraph in enumerate(description):
        if k:
            out.append('.PP')
        out += [escape(l) for l in paragraph]
    order = ['OPTIONS', 'FILES READ', 'FILES WRITTEN']
    titles = [section_name(h) for h, _ in sections]
    ranked = sorted(range(len(sections)), key=lambda k: (
        order.index(titles[k]) if titles[k] in order else
        len(order) + (1 if titles[k] == 'EXIT STATUS' else 0), k))
    opened = None
    for k in ranked:
        heading, items = sections[k]
        title = titles[k]
        if title != opened:
            out.append(f'.SH {title}')
            opened = title
        else:
            out.append('.PP')
        if title in ('OPTIONS', 'FILES READ', 'FILES WRITTEN') or title != heading.rstrip(':').upper():
            out.append(escape(heading))
        for item in items:
            if item[0] == 'para':
                out.append('.PP')
                out += [escape(l) for l in item[1]]
            else:
                _, term, text = item
                out += ['.TP', f'\\fB{escape(term)}\\fR'] + fill(text)
    if cite:
        out += ['.SH VERSION', escape(cite)]
    others = [o for o in others if o != name]
    out += ['.SH SEE ALSO']
    out.append(',\n'.join(f'.BR {o} (1)' for o in sorted(others)) if others else '')
    out += ['.PP', 'The documentation pages of the source tree, beginning with',
            '.IR README.md ', 'and', f'.IR docs/{escape(name)}.md .']
    return '\n'.join(l for l in out if l != '') + '\n'


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    program, name, version, output = argv[1:5]
    done = subprocess.run([program, '--help'], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0 or not done.stdout.strip():
        print(f'make-manpage.py: {program} --help ended with status {done.returncode} '
              f'and wrote no help text', file=sys.stderr)
        return 1
    page = roff(name, version, *parse(done.stdout, name), argv[5:])
    with open(output, 'w') as f:
        f.write(page)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Prints a Python expression over a state file that a watching program keeps (JSON).

The state's fields are the expression's globals, so a comprehension may name any of them, e.g.
    query.py watch.json "[s for s, v in tanks.items() if v[0] and niks.get(s) == 'ana']"
A missing file or an expression that fails is an error: a message on standard error, status 1.
usage: query.py STATE_FILE EXPRESSION
"""
import json
import sys


def query(path, expression):
    with open(path) as f:
        state = json.load(f)
    return eval(expression, dict(state))


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    try:
        print(query(argv[1], argv[2]))
    except Exception as e:  # whatever the expression raises is the caller's to see
        print(f"query {argv[2]!r} on {argv[1]}: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

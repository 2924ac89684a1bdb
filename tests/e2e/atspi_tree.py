#!/usr/bin/python3
"""Prints what a screen reader finds on the accessibility bus: every
application registered there and, indented below it, each of its objects as
role, name in quotes and states in brackets, one a line."""

import sys

import pyatspi


def states(accessible):
    return " ".join(sorted(pyatspi.stateToString(state) for state in accessible.getState().getStates()))


def role(accessible):
    # at-spi2 2.56 names the push button's role "button"; it is the same role
    # (the same number) that a screen reader gets on older releases.
    if accessible.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        return "push button"
    return accessible.getRoleName()


def walk(accessible, depth, lines):
    lines.append(f"{'  ' * depth}{role(accessible)} '{accessible.name}' [{states(accessible)}]")
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, lines)


def main():
    lines = []
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None:
            walk(application, 0, lines)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())

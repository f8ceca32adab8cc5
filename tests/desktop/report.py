"""The faults one check script finds, printed as they are found and summed up at its end."""

failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def finish(what):
    """The script's exit status: 1 when anything failed."""
    if failures:
        print(f"{what}: {len(failures)} problem(s)")
        return 1
    print(f"{what}: all checks passed")
    return 0

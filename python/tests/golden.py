"""The golden patch files of the project, as cases for the Python module."""

import pathlib

import corvel

ROOT = pathlib.Path(__file__).resolve().parents[2]
GOLDEN_PATCH = ROOT / "tests" / "golden" / "patch"


def golden_cases():
    """(name, input, edits, expected) for each golden patch: NAME.toml patched by the arguments
    of NAME.args (KEY=LITERAL, one a line, "-" removes) gives NAME.expected.toml; the literals
    are set as the TOML texts they are, as corvel.Raw."""
    cases = []
    for args in sorted(GOLDEN_PATCH.glob("*.args")):
        name = args.name[: -len(".args")]
        edits = []
        for line in args.read_bytes().decode().split("\n"):
            if not line:
                continue
            key, literal = line.split("=", 1)
            edits.append((key, None if literal == "-" else corvel.Raw(literal)))
        source = GOLDEN_PATCH / f"{name}.toml"
        text = source.read_bytes().decode() if source.exists() else ""
        expected = (GOLDEN_PATCH / f"{name}.expected.toml").read_bytes().decode()
        cases.append((name, text, edits, expected))
    return cases

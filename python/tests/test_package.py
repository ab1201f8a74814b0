"""The package: its version is the project's, and its stubs declare what it exports."""

import ast
import importlib.metadata
import inspect
import pathlib
import re

import pytest

import corvel
import golden


def test_version_is_the_projects():
    cmake = (golden.ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(corvel-core VERSION ([0-9.]+)", cmake).group(1)
    assert corvel.__version__ == version
    try:
        installed = importlib.metadata.version("corvel")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("corvel is imported from a build tree, not installed")
    assert installed == version


def test_stubs_declare_every_export_and_every_function_has_its_signature():
    package = pathlib.Path(corvel.__file__).parent
    assert (package / "py.typed").exists()
    stubs = ast.parse((package / "__init__.pyi").read_text())
    declared = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {target.id for node in stubs.body if isinstance(node, ast.AnnAssign)
                 for target in [node.target]}
    assert declared >= set(corvel.__all__)
    for node in stubs.body:
        if isinstance(node, ast.FunctionDef):
            function = getattr(corvel, node.name)
            stubbed = [a.arg for a in node.args.args + node.args.kwonlyargs]
            assert stubbed == list(inspect.signature(function).parameters)
            assert function.__doc__

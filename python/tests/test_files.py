"""get_file and patch_file: the command's own file handling, from Python."""

import os
import pathlib
import stat

import pytest

import corvel
import golden

TEXT = "# the service\n[server]\nport = 8080  # web\n"
PATCHED = "# the service\n[server]\nport = 9090\n"


def listing(directory):
    return sorted(os.listdir(directory))


@pytest.mark.parametrize("name,text,edits,expected", golden.golden_cases(),
                         ids=[c[0] for c in golden.golden_cases()])
def test_patch_file_writes_the_golden_text(tmp_path, name, text, edits, expected):
    path = tmp_path / f"{name}.toml"
    path.write_bytes(text.encode())
    corvel.patch_file(path, edits)
    assert path.read_bytes() == expected.encode()
    assert listing(tmp_path) == [path.name]


def test_paths_of_every_kind(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text(TEXT)
    for name in (path, str(path), os.fsencode(path)):
        assert corvel.get_file(name, "server.port") == "8080  # web"
        assert corvel.get_file(name, ("server", "host")) is None


def test_patch_file_creates_a_missing_file_with_the_mode_the_umask_leaves(tmp_path):
    path = tmp_path / "new.toml"
    old = os.umask(0o027)
    try:
        corvel.patch_file(path, {"a.b": 1})
    finally:
        os.umask(old)
    assert path.read_text() == "[a]\nb = 1\n"
    assert stat.S_IMODE(path.stat().st_mode) == 0o640
    assert listing(tmp_path) == ["new.toml"]


def test_patch_file_keeps_the_mode(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text(TEXT)
    path.chmod(0o604)
    corvel.patch_file(path, {"server.port": 9090})
    assert path.read_text() == PATCHED
    assert stat.S_IMODE(path.stat().st_mode) == 0o604


def test_patch_file_through_links_keeps_the_links(tmp_path):
    target = tmp_path / "real" / "c.toml"
    target.parent.mkdir()
    target.write_text(TEXT)
    (tmp_path / "middle").symlink_to("real/c.toml")
    link = tmp_path / "link.toml"
    link.symlink_to("middle")
    corvel.patch_file(link, {"server.port": 9090})
    assert link.is_symlink() and (tmp_path / "middle").is_symlink()
    assert os.readlink(link) == "middle"
    assert target.read_text() == PATCHED
    assert corvel.get_file(link, "server.port") == "9090"


def test_patch_file_creates_the_target_of_a_dangling_link(tmp_path):
    link = tmp_path / "link.toml"
    link.symlink_to("made.toml")
    corvel.patch_file(link, {"a": 1})
    assert link.is_symlink()
    assert (tmp_path / "made.toml").read_text() == "a = 1\n"


def test_patch_file_keeps_hard_links(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text(TEXT)
    other = tmp_path / "other.toml"
    os.link(path, other)
    inode = path.stat().st_ino
    corvel.patch_file(other, {"server.port": 9090})
    assert path.read_text() == PATCHED
    assert path.stat().st_ino == other.stat().st_ino == inode
    assert path.stat().st_nlink == 2


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a file to another user needs root")
def test_patch_file_keeps_the_owner(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text(TEXT)
    os.chown(path, 65534, 65534)
    path.chmod(0o640)
    corvel.patch_file(path, {"server.port": 9090})
    info = path.stat()
    assert (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (65534, 65534, 0o640)
    assert path.read_text() == PATCHED


@pytest.mark.parametrize("text,edits,exception", [
    (TEXT, [("server.port", 9090), ("server.port.x", 1)], corvel.PatchError),
    (TEXT, {"server.port": corvel.Raw("nine")}, corvel.PatchError),
    ("a = [1,\n", {"a": 1}, corvel.ParseError),
    (TEXT, {"server.prot": 9090}, corvel.PatchError),
], ids=["second edit fails", "bad literal", "file not TOML", "key missing with existing=True"])
def test_failed_patch_file_leaves_the_file_and_nothing_else(tmp_path, text, edits, exception):
    path = tmp_path / "c.toml"
    path.write_text(text)
    before = path.stat()
    with pytest.raises(exception):
        corvel.patch_file(path, edits, existing=True)
    assert path.read_text() == text
    assert path.stat().st_ino == before.st_ino
    assert listing(tmp_path) == ["c.toml"]


def test_get_file_reports_a_file_that_is_not_toml(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text("a = 1\nb = \n")
    with pytest.raises(corvel.ParseError) as raised:
        corvel.get_file(path, "a")
    assert (raised.value.line, raised.value.column) == (2, 5)
    assert str(raised.value).startswith("TOML parse error at line 2, column 5\n")


def test_files_in_toml_1_1(tmp_path):
    path = tmp_path / "app.toml"
    path.write_text("deps = {\n  a = 1, # one\n}\n")
    assert corvel.get_file(path, "deps.a", toml="1.1") == "1"
    corvel.patch_file(path, [("b", corvel.Raw("07:30"))], toml="1.1")
    assert path.read_text() == "deps = {\n  a = 1, # one\n}\nb = 07:30\n"
    with pytest.raises(corvel.ParseError):
        corvel.get_file(path, "b")
    with pytest.raises(ValueError):
        corvel.patch_file(path, [("b", 1)], toml="2")
    assert path.read_text() == "deps = {\n  a = 1, # one\n}\nb = 07:30\n"


def test_patch_file_with_existing_makes_no_file(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        corvel.patch_file(tmp_path / "c.toml", {"a": 1}, existing=True)
    assert raised.value.filename == str(tmp_path / "c.toml")
    assert listing(tmp_path) == []


def test_patch_file_that_changes_nothing_leaves_the_file_alone(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text(TEXT)
    os.utime(path, ns=(10**18, 10**18))
    before = path.stat()
    corvel.patch_file(path, [("server.port", corvel.Raw("8080  # web")), ("server.host", None)])
    after = path.stat()
    assert (after.st_ino, after.st_mtime_ns, after.st_ctime_ns) == (
        before.st_ino, before.st_mtime_ns, before.st_ctime_ns)

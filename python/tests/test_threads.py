"""Several threads at once: the module lets go of the GIL while it works, keeps nothing of one
call for the next but free memory, and edits of one file from several threads take turns."""

import concurrent.futures
import fcntl
import faulthandler
import threading

import corvel

THREADS = 8


def test_threads_patching_one_file_take_turns(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text("# counts\nfirst = true\n")
    edits_per_thread = 25

    def work(thread):
        for i in range(edits_per_thread):
            corvel.patch_file(path, {f"t{thread}.k{i}": i})

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        for done in [pool.submit(work, t) for t in range(THREADS)]:
            done.result()
    text = path.read_text()
    assert text.startswith("# counts\nfirst = true\n")
    # An edit that read the file before another one's rename would have lost that one's key.
    for thread in range(THREADS):
        for i in range(edits_per_thread):
            assert corvel.get(text, f"t{thread}.k{i}") == str(i)


def test_threads_on_texts_give_what_one_thread_gives():
    text = "".join(f"[s{i}]\nport = {i}  # p\nname = 'n{i}'\n\n" for i in range(3000))
    keys = [f"s{i}.port" for i in range(0, 3000, 97)]
    expected = [(corvel.get(text, key), corvel.patch(text, {key: 1, "new.k": "v"}),
                 corvel.value(text, key.split(".")[0])) for key in keys]

    def work(key):
        return (corvel.get(text, key), corvel.patch(text, {key: 1, "new.k": "v"}),
                corvel.value(text, key.split(".")[0]))

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        for _ in range(3):
            assert list(pool.map(work, keys)) == expected


def test_threads_on_large_texts_give_what_one_thread_gives():
    # Over a megabyte each: the calls of all threads share the blocks that earlier calls freed,
    # which hold the other text's document.
    tables = "".join(f"[s{i}]\nport = {i}  # p\nname = 'n{i}'\n\n" for i in range(40000))
    packages = "version = 3\n" + "".join(
        f"\n[[package]]\nname = 'p{i}'\ndeps = ['a', 'b{i}']\n" for i in range(30000))
    calls = [(tables, f"s{i}.port") for i in range(0, 40000, 4999)] + [(packages, "version")] * 4

    def work(call):
        text, key = call
        return corvel.get(text, key), corvel.patch(text, {key: 1, "new.k": "v"})

    expected = [work(call) for call in calls]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        for _ in range(3):
            assert list(pool.map(work, calls)) == expected


def test_waiting_for_the_file_lock_lets_other_threads_run(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text("a = 1\n")
    converted = threading.Event()
    failures = []

    def edits():
        yield ("a", 2)
        converted.set()

    def worker():
        try:
            corvel.patch_file(path, edits())
        except BaseException as failure:  # reported by the test below
            failures.append(failure)

    # Were the GIL held while the worker waits for the lock, this thread would never run
    # again: the watchdog then ends the run with every thread's traceback.
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        with open(path, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            thread = threading.Thread(target=worker)
            thread.start()
            converted.wait()
            # The edits are read; the worker is on its way to the lock, or waiting for it.
            assert path.read_text() == "a = 1\n"
        thread.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert failures == []
    assert path.read_text() == "a = 2\n"

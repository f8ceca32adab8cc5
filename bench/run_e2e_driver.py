#!/usr/bin/python3
"""Driver of bench/run_e2e.sh: starts vsftpd on 127.0.0.1, a config folder with an account, and
harrowdale-cli run on projects made with the CLI; measures throughput, latency and idle cost."""

import argparse
import ctypes
import os
import pwd
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import time

IN_CLOSE_WRITE = 0x8
IN_MOVED_TO = 0x80
IN_CREATE = 0x100


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--cli", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--files", type=int, default=1000)
    p.add_argument("--samples", type=int, default=200)
    p.add_argument("--dirs", type=int, default=10000)
    p.add_argument("--idle-seconds", type=int, default=60)
    p.add_argument("--idle-files", type=int, default=100000)
    p.add_argument("--only", default="abc")
    return p.parse_args()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(done, deadline, step=0.01):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(step)
    return done()


class Vsftpd:
    def __init__(self, work):
        self.root = os.path.join(work, "ftproot")
        self.pub = os.path.join(self.root, "pub")
        os.makedirs(self.pub)
        os.chmod(self.root, 0o755)
        ftp = pwd.getpwnam("ftp")
        os.chown(self.pub, ftp.pw_uid, ftp.pw_gid)
        os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
        self.port = free_port()
        conf = os.path.join(work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write(
                "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
                "listen_port=%d\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=%s\n"
                "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                "anon_other_write_enable=YES\nanon_umask=022\nconnect_from_port_20=NO\n"
                "pasv_enable=YES\nuse_localtime=NO\ncheck_shell=NO\ndelay_failed_login=0\n"
                "force_dot_files=YES\nxferlog_enable=NO\n" % (self.port, self.root)
            )
        self.log = open(os.path.join(work, "vsftpd.log"), "w")
        self.proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=self.log, stderr=self.log)

        def accepts():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False

        if not wait_until(accepts, 20):
            sys.exit("vsftpd did not start")

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Inotify:
    """Close-write and moved-to events of one folder, read with the time they were read."""

    def __init__(self, path):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, path.encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
            sys.exit("inotify failed on " + path)

    def wait_for(self, name, deadline):
        end = time.monotonic() + deadline
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                return None
            now = time.monotonic()
            data = os.read(self.fd, 65536)
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                got = data[offset + 16 : offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                if got == name:
                    return now

    def close(self):
        os.close(self.fd)


class Harrowdale:
    def __init__(self, cli, work, server):
        self.cli = cli
        self.work = work
        self.server = server
        self.env = dict(os.environ, HARROWDALE_CONFIG_DIR=os.path.join(work, "config"))
        self.cli_run(["account", "set", "Site", "--server", "127.0.0.1", "--port", str(server.port),
                      "--passive", "--username", "anonymous", "--password-stdin"], "bench@example.invalid\n")
        self.proc = None

    def cli_run(self, args, stdin=""):
        done = subprocess.run([self.cli] + args, input=stdin.encode(), env=self.env, capture_output=True)
        if done.returncode != 0:
            sys.exit("harrowdale-cli %s failed: %s" % (" ".join(args), done.stderr.decode()))

    def project(self, name, source, remote):
        path = os.path.join(self.work, name + ".hwdprj")
        self.cli_run(["project", "new", path])
        self.cli_run(["project", "add-task", path, "--source", source, "--subfolders", "--account", "Site",
                      "--remote", remote, "--include", "*"])
        return path

    def set_setting(self, name, dword):
        """Writes one value of the program's settings as the settings file spells it."""
        path = os.path.join(self.env["HARROWDALE_CONFIG_DIR"], "harrowdale.reg")
        with open(path, "a") as f:
            f.write('\n[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Settings]\n"%s"=dword:%08x\n'
                    % (name, dword))

    def start(self, project):
        self.out = open(os.path.join(self.work, "run-%d.log" % time.monotonic_ns()), "w")
        self.proc = subprocess.Popen([self.cli, "run", project], env=self.env, stdout=self.out,
                                     stderr=subprocess.STDOUT)

    def wait_ready(self, folder, remote_folder):
        """Writes a probe until it arrives: then the folder is watched and the account works."""
        counter = [0]

        def arrived():
            counter[0] += 1
            content = b"probe %d" % counter[0]
            with open(os.path.join(folder, "probe.txt"), "wb") as f:
                f.write(content)
            return wait_until(lambda: read_or_none(os.path.join(remote_folder, "probe.txt")) == content, 2)

        if not wait_until(arrived, 120, 0):
            sys.exit("harrowdale-cli run never uploaded the probe")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=120)
        self.out.close()


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def make_tree(base, files, size=1024, folders=10):
    for i in range(files):
        folder = os.path.join(base, "sub%02d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%04d.txt" % i), "wb") as f:
            f.write(os.urandom(size))


def count_names(base):
    """Files under base by name only: cheap enough to poll often without slowing what is measured."""
    total = 0
    try:
        entries = list(os.scandir(base))
    except OSError:
        return 0
    for entry in entries:
        if entry.is_dir(follow_symlinks=False):
            total += count_names(entry.path)
        else:
            total += 1
    return total


def count_complete(base, size):
    total = 0
    for folder, _, names in os.walk(base):
        for name in names:
            try:
                total += os.stat(os.path.join(folder, name)).st_size == size
            except OSError:
                pass
    return total


def bench_burst(args, hd, server):
    stage = os.path.join(args.work, "stage")
    make_tree(stage, args.files)
    ours, theirs, cpu = [], [], []
    for run in range(args.runs):
        watched = os.path.join(args.work, "burst%d" % run)
        os.makedirs(watched)
        remote = os.path.join(server.pub, "hd%d" % run)
        hd.start(hd.project("burst%d" % run, watched, "/pub/hd%d" % run))
        hd.wait_ready(watched, remote)
        ticks = proc_cpu_ticks(hd.proc.pid)
        start = time.monotonic()
        subprocess.run(["cp", "-r", stage, os.path.join(watched, "tree")], check=True)
        tree = os.path.join(remote, "tree")
        # vsftpd makes each file when its STOR starts: once all names are there, the last few
        # transfers are waited for by size.
        if not wait_until(lambda: count_names(tree) >= args.files, 600, 0.005) or \
                not wait_until(lambda: count_complete(tree, 1024) >= args.files, 600, 0.001):
            sys.exit("only %d of %d files arrived" % (count_complete(tree, 1024), args.files))
        ours.append(time.monotonic() - start)
        cpu.append((proc_cpu_ticks(hd.proc.pid) - ticks) / os.sysconf("SC_CLK_TCK"))
        hd.stop()

        start = time.monotonic()
        subprocess.run(["lftp", "-u", "anonymous,bench@example.invalid", "-p", str(server.port), "127.0.0.1",
                        "-e", "set ftp:passive-mode on; mirror -R --parallel=1 %s /pub/lftp%d/tree; quit"
                        % (stage, run)], check=True, stdout=subprocess.DEVNULL)
        theirs.append(time.monotonic() - start)
        if count_complete(os.path.join(server.pub, "lftp%d" % run), 1024) < args.files:
            sys.exit("lftp did not send every file")
    a, b = statistics.median(ours), statistics.median(theirs)
    print("(a) %d files of 1 KiB in 10 subfolders, median of %d runs:" % (args.files, args.runs))
    print("    harrowdale-cli run (copy starts -> all on the server): %.3f s  %s" % (a, fmt(ours)))
    print("    lftp mirror -R --parallel=1:                           %.3f s  %s" % (b, fmt(theirs)))
    # Each run of ours is timed right before lftp's, so the ratio of a pair shares the machine's load.
    paired = statistics.median(x / y for x, y in zip(ours, theirs))
    print("    ratio of medians %.2f, median ratio of paired runs %.2f (goal <= 0.70)" % (a / b, paired))
    print("    CPU time of harrowdale-cli per burst: %s s" % fmt(cpu))


def fmt(values):
    return "[" + ", ".join("%.3f" % v for v in values) + "]"


def bench_latency(args, hd, server):
    watched = os.path.join(args.work, "latency")
    os.makedirs(watched)
    remote = os.path.join(server.pub, "lat")
    hd.start(hd.project("latency", watched, "/pub/lat"))
    hd.wait_ready(watched, remote)
    notify = Inotify(remote)
    samples = []
    for i in range(args.samples):
        name = "l%03d.txt" % i
        content = os.urandom(1024)
        with open(os.path.join(watched, name), "wb") as f:
            f.write(content)
        closed = time.monotonic()
        arrived = notify.wait_for(name, 60)
        if arrived is None or read_or_none(os.path.join(remote, name)) != content:
            sys.exit("%s did not arrive complete" % name)
        samples.append((arrived - closed) * 1000)
        time.sleep(0.02)
    notify.close()
    hd.stop()
    samples.sort()
    q = statistics.quantiles(samples, n=100, method="inclusive")
    print("(b) close -> complete on the server, %d files of 1 KiB one at a time:" % len(samples))
    print("    p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (goal p50 <= 10, p99 <= 50)"
          % (q[49], q[89], q[98], samples[-1]))


def proc_cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def inotify_watches(pid):
    best = 0
    fdinfo = "/proc/%d/fdinfo" % pid
    for fd in os.listdir(fdinfo):
        try:
            with open(os.path.join(fdinfo, fd)) as f:
                best = max(best, sum(1 for line in f if line.startswith("inotify wd:")))
        except OSError:
            pass
    return best


def thread_switches(pid):
    """Context switches of each thread so far, by thread id: each one is a wake-up."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            counts[tid] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]) +
                           int(fields["nonvoluntary_ctxt_switches"]))
        except OSError:
            pass
    return counts


def bench_idle(args, hd, server):
    # The tree of bench/watch_startup.sh: 100 top folders, the rest below them, files spread over all.
    tree = os.path.join(args.work, "idle")
    paths = []
    for i in range(args.dirs):
        path = os.path.join(tree, "d%03d" % i) if i < 100 else os.path.join(paths[i % 100], "s%05d" % i)
        os.makedirs(path)
        paths.append(path)
    for i in range(args.idle_files):
        with open(os.path.join(paths[i % len(paths)], "f%06d.html" % i), "w") as f:
            f.write("x")
    # The files are there before the run, and catch-up is on as a user has it: this project's
    # first open records the tree without sending it, and what that scan borrowed must be given
    # back before the quiet time is measured.
    hd.start(hd.project("idle", tree, "/pub/idle"))
    pid = hd.proc.pid
    if not wait_until(lambda: inotify_watches(pid) >= args.dirs + 1, 300, 0.2):
        sys.exit("only %d directories watched" % inotify_watches(pid))
    time.sleep(5)  # let start-up work (the first open's scan among it) settle before the quiet time
    ticks0, t0, switches0 = proc_cpu_ticks(pid), time.monotonic(), thread_switches(pid)
    time.sleep(args.idle_seconds)
    ticks1, t1, switches1 = proc_cpu_ticks(pid), time.monotonic(), thread_switches(pid)
    rss, hwm = proc_status(pid, "VmRSS"), proc_status(pid, "VmHWM")
    threads = proc_status(pid, "Threads")
    hd.stop()
    cpu = (ticks1 - ticks0) / os.sysconf("SC_CLK_TCK") / (t1 - t0) * 100
    woke = {tid: (name, count - switches0[tid][1]) for tid, (name, count) in switches1.items()
            if tid in switches0 and count > switches0[tid][1]}
    wakeups = sum(count for _, count in woke.values())
    print("(c) idle, %d directories and %d files watched (%d inotify watches), %d s:"
          % (args.dirs + 1, args.idle_files, args.dirs + 1, args.idle_seconds))
    print("    CPU %.3f %% (%d ticks), %d wake-ups%s, RSS %.1f MB, peak RSS %.1f MB, %d threads"
          % (cpu, ticks1 - ticks0, wakeups,
             " (" + ", ".join("%s %d" % item for item in woke.values()) + ")" if woke else "",
             rss / 1024, hwm / 1024, threads))
    print("    idle goal: 0 wake-ups, RSS <= 10 MB")


def main():
    args = parse_args()
    server = Vsftpd(args.work)
    hd = Harrowdale(args.cli, args.work, server)
    try:
        if "a" in args.only:
            bench_burst(args, hd, server)
        if "b" in args.only:
            bench_latency(args, hd, server)
        if "c" in args.only:
            bench_idle(args, hd, server)
    finally:
        if hd.proc and hd.proc.poll() is None:
            hd.proc.kill()
        server.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Server benchmarks, run by scripts/bench-server.sh.

1. The large synthetic county (Kansas 20:999): orvex-cli export from a data
   set on a Firebird server on the loopback interface against the same data
   set read by the embedded engine, repetitions interleaved, ratio of median
   wall times; the two exports must be byte-identical.
2. Discovery of 56 states on the server, 3 of them present and 53 missing:
   wall time of `orvex-cli list` on the server data set, against the same
   command on a local data set of the 3 states (start-up and listing).
3. Parallel throughput over the server: sixteen moderate counties in one
   state database on the server; one orvex-cli export of all of them
   (baseline) against four, and two, processes started at once, each
   exporting its own quarter (half) of the counties, wall time until the
   last one ends; repetitions interleaved, throughput in counties per second
   (the counties are copies of one, so bytes per second gives the same
   ratios). The clients' and the server's CPU time are reported beside it.
   A quick check, not a figure: `--shard 1/2` and `--shard 2/2` into one
   folder give the same files as one run over all the counties.

The server is the system's firebird program run directly with a private
configuration (free loopback port, wire encryption required), a security
database of its own and the login of the shipped Database.reg.

usage: bench_server.py BUILD_DIR WORK_DIR REPETITIONS
"""
import filecmp
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

ENGINE_DIR = "/usr/lib/x86_64-linux-gnu/firebird/3.0"


def run(args, env):
    """Runs a command; returns its wall time in seconds."""
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stderr.decode(errors='replace')}")
    return elapsed


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def shipped_login(tools):
    values = {}
    with open(f"{tools}/Database.reg", encoding="utf-8") as reg:
        for line in reg:
            if line.startswith('"') and "=" in line:
                key, value = line.strip().split("=", 1)
                values[key.strip('"')] = value.strip('"')
    return values["UserName"], values["Password"]


class Server:
    def __init__(self, root, served, user, password):
        shutil.rmtree(root, ignore_errors=True)
        for folder in ("lock", "tmp", "intl"):
            os.makedirs(f"{root}/{folder}")
        for name in ("fbintl.conf", "libfbintl.so"):
            shutil.copy(f"{ENGINE_DIR}/intl/{name}", f"{root}/intl/{name}")
        self.port = free_port()
        with open(f"{root}/firebird.conf", "w") as conf:
            conf.write(f"RemoteServicePort = {self.port}\nRemoteBindAddress = 127.0.0.1\nWireCrypt = Required\n"
                       f"ServerMode = Super\nSecurityDatabase = {root}/security3.fdb\n"
                       f"DatabaseAccess = Restrict {served}\nAuthServer = Srp256, Srp\nUserManager = Srp\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("FIREBIRD")}
        env.update(FIREBIRD=root, FIREBIRD_LOCK=f"{root}/lock", FIREBIRD_TMP=f"{root}/tmp")
        sql = f"CREATE DATABASE '{root}/security3.fdb';\nCREATE USER {user} PASSWORD '{password}' USING PLUGIN Srp;\nCOMMIT;\n"
        subprocess.run(["isql-fb", "-q", "-user", "SYSDBA"], input=sql.encode(), env=env, check=True)
        self.log = open(f"{root}/server.log", "w")
        self.process = subprocess.Popen(["/usr/sbin/firebird"], env=env, stdout=self.log, stderr=self.log)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        sys.exit("the server did not start")

    def stop(self):
        # The server may take its time over a SIGTERM; a few seconds, then it is killed.
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(3)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def cpu_seconds(pid):
    """User and system CPU time of a running process so far (its threads included)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def machine_busy_seconds():
    """CPU time all the machine's cores have spent busy since boot (everything but idle and iowait)."""
    with open("/proc/stat") as stat:
        fields = [int(v) for v in stat.readline().split()[1:]]
    return (sum(fields[:8]) - fields[3] - fields[4]) / os.sysconf("SC_CLK_TCK")


def run_together(commands, env):
    """Starts the commands at once; returns (wall time until the last ends, their CPU seconds)."""
    start = time.perf_counter()
    processes = [subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env) for args in commands]
    cpu, failures = 0.0, []
    for args, process in zip(commands, processes):
        _, status, usage = os.wait4(process.pid, 0)
        cpu += usage.ru_utime + usage.ru_stime
        stderr = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            failures.append(f"{' '.join(args)} failed:\n{stderr}")
    elapsed = time.perf_counter() - start
    if failures:
        sys.exit("\n".join(failures))
    return elapsed, cpu


def server_set(folder, tree, port, served):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(tree, f"{folder}/Orvex.sct")
    with open(f"{folder}/Server.conf", "w") as conf:
        conf.write(f"Host = 127.0.0.1\nPort = {port}\nPath = {served}/\n")


def same_tree(a, b):
    compared = filecmp.dircmp(a, b)
    if compared.left_only or compared.right_only or compared.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compared.common_files, shallow=False)
    return not mismatch and not errors and all(same_tree(f"{a}/{d}", f"{b}/{d}") for d in compared.common_dirs)


def fifty_six_states(tools, work, env):
    """A source with one small county in each of the 56 states, packed."""
    program = f"{work}/program-56"
    if os.path.exists(f"{program}/Orvex.sct"):
        return program
    source = f"{work}/source-56"
    shutil.rmtree(source, ignore_errors=True)
    medium = f"{work}/large-source"
    with open(f"{medium}/tree.tsv") as tree:
        fips, code, name, county, county_name = tree.readline().rstrip("\n").split("\t")
    rows = []
    for number, (state_code, state_fips) in enumerate(STATES):
        os.makedirs(f"{source}/{state_code}/001")
        shutil.copytree(f"{medium}/{code}/{county}", f"{source}/{state_code}/001", dirs_exist_ok=True,
                        ignore=lambda d, files: [f for f in files if not f.startswith("CTYCU.")])
        rows.append(f"{state_fips}\t{state_code}\tState {state_code}\t001\tCounty\n")
    with open(f"{source}/tree.tsv", "w") as tree:
        tree.writelines(rows)
    run([f"{tools}/orvex-pack", "-q", "--data-dir", f"{program}/Data", "--tree", f"{program}/Orvex.sct", source], env)
    return program


COUNTY_COUNT = 16


def counties_program(tools, work, env):
    """Sixteen copies of a moderate synthetic county (Kansas 20:901 to 20:916), packed."""
    program = f"{work}/program-counties"
    if os.path.exists(f"{program}/Orvex.sct"):
        return program
    one, source = f"{work}/county-one", f"{work}/counties-source"
    for folder in (one, source):
        shutil.rmtree(folder, ignore_errors=True)
    run([f"{tools}/orvex-synth", "--rows", "160", "--columns", "160", one], env)
    with open(f"{one}/tree.tsv", encoding="utf-8") as tree:
        template = [line for line in tree if line.strip() and not line.startswith("#")][0].rstrip("\n").split("\t")
    rows = []
    for k in range(COUNTY_COUNT):
        code = f"{901 + k}"
        shutil.copytree(f"{one}/{template[1]}/{template[3]}", f"{source}/{template[1]}/{code}")
        rows.append("\t".join(template[:3] + [code, f"Synthetic Grid {k + 1}"]) + "\n")
    with open(f"{source}/tree.tsv", "w", encoding="utf-8") as tree:
        tree.writelines(rows)
    run([f"{tools}/orvex-pack", "-q", "--level", "7", "--data-dir", f"{program}/Data", "--tree", f"{program}/Orvex.sct",
         source], env)
    return program


def parallel_throughput(tools, work, data, counties, server, repetitions, env):
    """One process over all the counties against two and four processes over disjoint shares, interleaved.

    The exports go to BENCH_SERVER_OUT when it is set (e.g. a folder on a
    tmpfs, where the file protocol's flushes cost nothing), else to WORK_DIR."""
    out_root = os.environ.get("BENCH_SERVER_OUT") or work
    os.makedirs(out_root, exist_ok=True)
    def export(out, codes):
        return [f"{tools}/orvex-cli", "export", "--data", data, "--out", out, "--layers", "BLKCU,LKA"] + codes

    cases = {1: [], 2: [], 4: []}
    for _ in range(repetitions):
        for processes in cases:
            out = f"{out_root}/out-parallel-{processes}"
            shutil.rmtree(out, ignore_errors=True)
            # Disjoint, equal shares (every n-th county): the run ends with its slowest process.
            commands = [export(out, counties[k::processes]) for k in range(processes)]
            server_before, machine_before = cpu_seconds(server.process.pid), machine_busy_seconds()
            elapsed, client_cpu = run_together(commands, env)
            server_cpu = cpu_seconds(server.process.pid) - server_before
            # What the rest of the machine (other people's builds and tests) used meanwhile.
            others = machine_busy_seconds() - machine_before - client_cpu - server_cpu
            cases[processes].append((elapsed, client_cpu, server_cpu, max(0.0, others)))
    for processes in (2, 4):
        if not same_tree(f"{out_root}/out-parallel-1", f"{out_root}/out-parallel-{processes}"):
            sys.exit(f"the export by {processes} processes differs from the one by one process")

    lines = [f"{len(counties)} counties of 25,600 polygons and 51,520 lines each (layers BLKCU and LKA) in one state "
             f"database on the loopback server; exported into {out_root}; median of {repetitions} interleaved runs, "
             f"{os.cpu_count()} cores.\n",
             "| orvex-cli export processes | wall time (s) | counties / s | throughput / one process | "
             "clients' CPU (s) | server's CPU (s) | other work's CPU meanwhile (s) |", "|---|---|---|---|---|---|---|"]
    baseline = statistics.median(t[0] for t in cases[1])
    for processes, runs in cases.items():
        wall = statistics.median(t[0] for t in runs)
        lines.append(f"| {processes} | {wall:.3f} | {len(counties) / wall:.2f} | {baseline / wall:.2f} | "
                     f"{statistics.median(t[1] for t in runs):.2f} | {statistics.median(t[2] for t in runs):.2f} | "
                     f"{statistics.median(t[3] for t in runs):.2f} |")
    lines.append(f"\nFour processes / one: {baseline / statistics.median(t[0] for t in cases[4]):.2f} "
                 "(target at least 1.6); the outputs of 1, 2 and 4 processes are byte-identical.\n")
    return lines


def shards_match_one_run(tools, work, data, env):
    """--shard 1/2 and --shard 2/2 into one folder give the files of one run over all the counties."""
    def export(out, extra):
        return [f"{tools}/orvex-cli", "export", "--data", data, "--out", out, "--layers", "BLKCU,LKA", "--all"] + extra

    whole, sharded = f"{work}/out-shard-whole", f"{work}/out-shard-halves"
    for out in (whole, sharded):
        shutil.rmtree(out, ignore_errors=True)
    run(export(whole, []), env)
    run_together([export(sharded, ["--shard", "1/2"]), export(sharded, ["--shard", "2/2"])], env)
    if not same_tree(whole, sharded):
        sys.exit("--shard 1/2 and --shard 2/2 do not give the files of one run")
    return "Check: `--shard 1/2` and `--shard 2/2` run at once into one folder give byte-identical files to one run."


STATES = [("AL", "01"), ("AK", "02"), ("AZ", "04"), ("AR", "05"), ("CA", "06"), ("CO", "08"), ("CT", "09"),
          ("DE", "10"), ("DC", "11"), ("FL", "12"), ("GA", "13"), ("HI", "15"), ("ID", "16"), ("IL", "17"),
          ("IN", "18"), ("IA", "19"), ("KS", "20"), ("KY", "21"), ("LA", "22"), ("ME", "23"), ("MD", "24"),
          ("MA", "25"), ("MI", "26"), ("MN", "27"), ("MS", "28"), ("MO", "29"), ("MT", "30"), ("NE", "31"),
          ("NV", "32"), ("NH", "33"), ("NJ", "34"), ("NM", "35"), ("NY", "36"), ("NC", "37"), ("ND", "38"),
          ("OH", "39"), ("OK", "40"), ("OR", "41"), ("PA", "42"), ("RI", "44"), ("SC", "45"), ("SD", "46"),
          ("TN", "47"), ("TX", "48"), ("UT", "49"), ("VT", "50"), ("VA", "51"), ("WA", "53"), ("WV", "54"),
          ("WI", "55"), ("WY", "56"), ("AS", "60"), ("GU", "66"), ("MP", "69"), ("PR", "72"), ("VI", "78")]


def main():
    build, work, repetitions = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    tools = f"{build}/tools"
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config")
    user, password = shipped_login(tools)

    large_source = f"{work}/large-source"
    if not os.path.exists(f"{large_source}/tree.tsv"):
        run([f"{tools}/orvex-synth", large_source], env)
    large = f"{work}/program-large"
    if not os.path.exists(f"{large}/Orvex.sct"):
        run([f"{tools}/orvex-pack", "-q", "--level", "7", "--data-dir", f"{large}/Data", "--tree",
             f"{large}/Orvex.sct", large_source], env)
    program56 = fifty_six_states(tools, work, env)
    counties = counties_program(tools, work, env)

    served = f"{work}/served"
    shutil.rmtree(served, ignore_errors=True)
    os.makedirs(served)
    shutil.copy(f"{large}/Data/KS_06FE.FDB", served)
    for present in ("AL", "CA", "WY"):
        shutil.copy(f"{program56}/Data/{present}_06FE.FDB", served)
    # The counties' Kansas database lies in a folder of its own beside the large county's.
    served_counties = f"{work}/served-counties"
    shutil.rmtree(served_counties, ignore_errors=True)
    os.makedirs(served_counties)
    shutil.copy(f"{counties}/Data/KS_06FE.FDB", served_counties)
    server = Server(f"{work}/server", f"{served};{served_counties}", user, password)
    try:
        remote = f"{work}/server-large"
        server_set(remote, f"{large}/Orvex.sct", server.port, served)
        remote56 = f"{work}/server-56"
        server_set(remote56, f"{program56}/Orvex.sct", server.port, served)

        lines = [f"Large synthetic county (20:999, layers BLKCU and LKA): median of {repetitions} interleaved runs, wall time.\n",
                 "| data set | orvex-cli export (s) |", "|---|---|"]
        times = {"embedded": [], "server": []}
        for _ in range(repetitions):
            for kind, data in (("embedded", large), ("server", remote)):
                out = f"{work}/out-{kind}"
                shutil.rmtree(out, ignore_errors=True)
                times[kind].append(run([f"{tools}/orvex-cli", "export", "--data", data, "--out", out,
                                        "--layers", "BLKCU,LKA", "20:999"], env))
        if not same_tree(f"{work}/out-embedded", f"{work}/out-server"):
            sys.exit("the export over the server differs from the embedded one")
        embedded, remote_time = statistics.median(times["embedded"]), statistics.median(times["server"])
        lines.append(f"| local (embedded engine) | {embedded:.3f} |")
        lines.append(f"| loopback server | {remote_time:.3f} |")
        lines.append(f"\nServer / embedded: {remote_time / embedded:.2f} (target at most 1.3); the outputs are byte-identical.\n")

        # The same three states as a local set: what listing them costs without discovery.
        local3 = f"{work}/local-3"
        shutil.rmtree(local3, ignore_errors=True)
        os.makedirs(f"{local3}/Data")
        shutil.copy(f"{program56}/Orvex.sct", local3)
        for present in ("AL", "CA", "WY"):
            shutil.copy(f"{program56}/Data/{present}_06FE.FDB", f"{local3}/Data")
        local_list, server_list = [], []
        for _ in range(repetitions):
            local_list.append(run([f"{tools}/orvex-cli", "list", "--data", local3], env))
            # A new process each time: nothing of an earlier discovery is kept.
            server_list.append(run([f"{tools}/orvex-cli", "list", "--data", remote56], env))
        lines.append(f"Discovery of 56 states on the server (3 present, 53 missing), `orvex-cli list`, median of {repetitions}: "
                     f"{statistics.median(server_list):.3f} s; the same command on a local set of the 3 states: "
                     f"{statistics.median(local_list):.3f} s; discovery (the difference): "
                     f"{statistics.median(server_list) - statistics.median(local_list):.3f} s (target: under 1 s).")

        remote_counties = f"{work}/server-counties"
        server_set(remote_counties, f"{counties}/Orvex.sct", server.port, served_counties)
        codes = [f"20:{901 + k}" for k in range(COUNTY_COUNT)]
        lines.append("")
        lines += parallel_throughput(tools, work, remote_counties, codes, server, repetitions, env)
        lines.append(shards_match_one_run(tools, work, remote_counties, env))
    finally:
        server.stop()
    print("\n".join(lines))


if __name__ == "__main__":
    main()

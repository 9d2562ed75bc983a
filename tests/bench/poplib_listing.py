#!/usr/bin/env python3
"""Reference for the listing benchmark: the commands of Spoolix's listing pass
(USER, PASS, STAT, then LIST n and TOP n lines for every message, QUIT) sent
with Python's poplib. Prints wall seconds, CPU seconds and peak memory."""
import poplib
import resource
import sys
import time


def main():
    host, port, user, password, lines = sys.argv[1:6]
    start_wall = time.perf_counter()
    start_cpu = time.process_time()
    pop = poplib.POP3(host, int(port), timeout=120)
    pop.user(user)
    pop.pass_(password)
    count, _ = pop.stat()
    headers = []
    for n in range(1, count + 1):
        pop.list(n)
        headers.append(pop.top(n, int(lines))[1])
    pop.quit()
    wall = time.perf_counter() - start_wall
    cpu = time.process_time() - start_cpu
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{count} {wall:.6f} {cpu:.6f} {peak_kib}")


if __name__ == "__main__":
    main()

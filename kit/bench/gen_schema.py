#!/usr/bin/python3
"""Writes an isql script for a schema of N tables with the kinds the
extraction reads: domains, tables with keys and indices, views, procedures,
triggers, generators, exceptions, a role and grants.

usage: gen_schema.py N > schema.sql
"""
import sys


def main():
    n = int(sys.argv[1])
    out = []
    w = out.append
    domains = max(5, n // 10)
    for d in range(domains):
        w(f"create domain D_{d} as varchar({10 + d % 50}) default 'x{d}' "
          f"check (value <> '');")
    w("create domain D_MONEY as numeric(15,2) default 0 not null;")
    w("create role R_BENCH;")
    for t in range(n):
        ref = f",\n  PARENT_ID integer references T_{t - 1}(ID) on delete cascade" if t else ""
        w(f"create table T_{t} (\n  ID integer not null primary key,\n"
          f"  NAME D_{t % domains},\n  AMOUNT D_MONEY,\n  CREATED timestamp default current_timestamp,\n"
          f"  NOTE blob sub_type text,\n  CODE char(8) not null unique,\n"
          f"  TOTAL computed by (AMOUNT * 2),\n  check (AMOUNT >= 0){ref});")
        w(f"create index IX_T_{t}_NAME on T_{t} (NAME, CREATED);")
        w(f"create descending index IX_T_{t}_AMOUNT on T_{t} (AMOUNT);")
        w(f"create generator G_{t};")
        w(f"grant select, insert on T_{t} to user BENCH_USER;")
        w(f"grant update (NAME, AMOUNT) on T_{t} to R_BENCH;")
        if t % 5 == 0:
            w(f"create view V_{t} (ID, NAME, TOTAL) as\n  select ID, NAME, TOTAL\n  from T_{t};")
            w(f"create exception E_{t} 'Row of T_{t} is invalid';")
    w("set term ^;")
    for t in range(n):
        w(f"create trigger TR_{t} for T_{t} active before insert position 0 as\n"
          f"begin\n  if (new.ID is null) then new.ID = gen_id(G_{t}, 1);\nend^")
        if t % 5 == 0:
            w(f"create procedure P_{t} (A integer, B varchar(20)) returns (R numeric(15,2))\nas\n"
              f"begin\n  select sum(AMOUNT) from T_{t} where ID > :A into :R;\n"
              f"  if (R is null) then exception E_{t};\n  suspend;\nend^")
    w("set term ;^")
    for t in range(0, n, 5):
        w(f"grant execute on procedure P_{t} to user BENCH_USER;")
    w("commit;")
    print("\n".join(out))


if __name__ == "__main__":
    main()

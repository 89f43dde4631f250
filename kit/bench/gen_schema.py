#!/usr/bin/python3
"""Writes an isql script for a schema of N tables with the kinds the
extraction reads: domains, tables with keys and indices, views, procedures,
triggers, generators, exceptions, a role and grants.

With --target it writes a target for that schema instead: every kind changed
somewhere (objects missing, extra and altered; columns widened, dropped and
moved onto domains; keys, indices, views, code, grants, descriptions), two
rows in every table and generators with values of their own. Comparing the
schema with its target must converge in one pass and keep every row.

usage: gen_schema.py N [--target] > schema.sql
"""
import sys


def main():
    n = int(sys.argv[1])
    target = "--target" in sys.argv[2:]
    out = []
    w = out.append

    def changed(t, kind):
        # Each kind of change on every tenth table, starting at its own one.
        return target and t % 10 == kind

    domains = max(5, n // 10)
    for d in range(domains):
        if target and d % 7 == 3:
            # Narrower, another default and check: widened and replaced.
            w(f"create domain D_{d} as varchar({5 + d % 50}) default 'y{d}' "
              f"check (value <> 'z');")
        else:
            w(f"create domain D_{d} as varchar({10 + d % 50}) default 'x{d}' "
              f"check (value <> '');")
    w("create domain D_MONEY as numeric(15,2) default 0 not null;")
    if target:
        w("create domain D_EXTRA as integer;")
        w("create role R_OLD;")
        w("create table T_EXTRA (ID integer not null primary key, X D_EXTRA);")
        w("insert into T_EXTRA values (1, 1);")
    w("create role R_BENCH;")
    for t in range(n):
        if changed(t, 1):
            continue  # created by the comparison
        ref = ""
        if t and not changed(t - 1, 1):
            rule = "" if changed(t, 9) else " on delete cascade"
            ref = f",\n  PARENT_ID integer references T_{t - 1}(ID){rule}"
        elif t:
            ref = ",\n  PARENT_ID integer"
        name = f"D_{t % domains}"
        if changed(t, 8):
            name = "varchar(5)"  # moved onto the domain
        extra = ",\n  EXTRA integer" if changed(t, 2) else ""
        w(f"create table T_{t} (\n  ID integer not null primary key,\n"
          f"  NAME {name},\n  AMOUNT D_MONEY,\n  CREATED timestamp default current_timestamp,\n"
          f"  NOTE blob sub_type text,\n  CODE char(8) not null unique,\n"
          f"  TOTAL computed by (AMOUNT * 2),\n  check (AMOUNT >= 0){extra}{ref});")
        if changed(t, 3):
            w(f"create index IX_T_{t}_NAME on T_{t} (NAME);")
            w(f"create index IX_T_{t}_EXTRA on T_{t} (CODE, ID);")
        else:
            w(f"create index IX_T_{t}_NAME on T_{t} (NAME, CREATED);")
            w(f"create descending index IX_T_{t}_AMOUNT on T_{t} (AMOUNT);")
        w(f"create generator G_{t};")
        if changed(t, 9):
            w(f"create generator G_EXTRA_{t};")
            w(f"create exception E_EXTRA_{t} 'extra';")
            w(f"comment on table T_{t} is 'old description';")
        elif t % 10 == 9:
            w(f"comment on table T_{t} is 'table {t}';")
        if changed(t, 7):
            w(f"grant select, insert on T_{t} to user BENCH_USER with grant option;")
            w(f"grant delete on T_{t} to user BENCH_USER;")
        else:
            w(f"grant select, insert on T_{t} to user BENCH_USER;")
            w(f"grant update (NAME, AMOUNT) on T_{t} to R_BENCH;")
        if t % 5 == 0:
            columns = "ID, NAME, TOTAL, CODE" if changed(t, 0) else "ID, NAME, TOTAL"
            where = "\n  where ID > 0" if changed(t, 5) else ""
            w(f"create view V_{t} ({columns}) as\n  select {columns}\n  from T_{t}{where};")
            w(f"grant select on V_{t} to R_BENCH;")
            if not changed(t, 0):
                message = "Row is invalid" if changed(t, 5) else f"Row of T_{t} is invalid"
                w(f"create exception E_{t} '{message}';")
    w("set term ^;")
    for t in range(n):
        if changed(t, 1):
            continue
        state, position, body = "active", 0, f"gen_id(G_{t}, 1)"
        if changed(t, 6):
            state, position, body = "inactive", 1, f"gen_id(G_{t}, 2)"
        w(f"create trigger TR_{t} for T_{t} {state} before insert position {position} as\n"
          f"begin\n  if (new.ID is null) then new.ID = {body};\nend^")
        if t % 5 == 0:
            params = "A integer" if changed(t, 5) else "A integer, B varchar(20)"
            check = "" if changed(t, 0) else f"  if (R is null) then exception E_{t};\n"
            w(f"create procedure P_{t} ({params}) returns (R numeric(15,2))\nas\n"
              f"begin\n  select sum(AMOUNT) from T_{t} where ID > :A into :R;\n"
              f"{check}  suspend;\nend^")
    w("set term ;^")
    for t in range(0, n, 5):
        if not changed(t, 1):
            w(f"grant execute on procedure P_{t} to user BENCH_USER;")
    if target:
        for t in range(n):
            if changed(t, 1):
                continue
            for i in (1, 2):
                w(f"insert into T_{t} (ID, NAME, AMOUNT, CODE) values ({i}, 'n', 1.5, 'c{i}');")
            w(f"set generator G_{t} to {100 + t};")
    w("commit;")
    print("\n".join(out))


if __name__ == "__main__":
    main()

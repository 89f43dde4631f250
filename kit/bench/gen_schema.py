#!/usr/bin/python3
"""Writes an isql script for a schema of N tables with the kinds the
extraction reads: domains, tables with keys and indices, views, procedures,
triggers, generators, exceptions, stored functions and packages (Firebird 3),
a role and grants.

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
    # Stored functions, each calling the one before; F_0 is also used by a
    # computed column, procedures and a package. The target misses some, has
    # others with another body, and has extra ones.
    functions = max(3, n // 50)
    w("set term ^;")
    for k in range(functions):
        if target and k % 3 == 1:
            continue
        body = f"X * {k + 1}" if k == 0 else f"X + F_{k - 1}(X)"
        if k and target and (k % 3 == 2 or (k - 1) % 3 == 1):
            body = "X"
        w(f"create function F_{k} (X numeric(15,2)) returns numeric(15,2) deterministic as\n"
          f"begin\n  return {body};\nend^")
    last = functions - 1 if not (target and (functions - 1) % 3 == 1) else 0
    header = "function SHARE(X numeric(15,2)) returns numeric(15,2);"
    if not target:
        header += "\n  procedure HALVES(X integer) returns (A integer, B integer);"
    w(f"create package PK_BENCH as\nbegin\n  {header}\nend^")
    body = (f"  function SHARE(X numeric(15,2)) returns numeric(15,2) as\n"
            f"  begin return F_0(X) + F_{last}(X); end")
    if not target:
        body += ("\n  procedure HALVES(X integer) returns (A integer, B integer) as\n"
                 "  begin A = X / 2; B = X - A; suspend; end")
    w(f"create package body PK_BENCH as\nbegin\n{body}\nend^")
    if target:
        w("create function F_EXTRA (X integer) returns integer as begin return X; end^")
        w("create package PK_EXTRA as begin function ONE returns integer; end^")
        w("create package body PK_EXTRA as begin\n"
          "  function ONE returns integer as begin return F_EXTRA(1); end\nend^")
    w("set term ;^")
    w("comment on package PK_BENCH is 'bench package';")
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
        if t == 0:
            w("alter table T_0 add FEE computed by (F_0(AMOUNT));")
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
            share = "  R = PK_BENCH.SHARE(F_0(R));\n" if t % 50 == 0 else ""
            w(f"create procedure P_{t} ({params}) returns (R numeric(15,2))\nas\n"
              f"begin\n  select sum(AMOUNT) from T_{t} where ID > :A into :R;\n"
              f"{check}{share}  suspend;\nend^")
    w("set term ;^")
    for t in range(0, n, 5):
        if not changed(t, 1):
            w(f"grant execute on procedure P_{t} to user BENCH_USER;")
    w("grant execute on function F_0 to user BENCH_USER;")
    w("grant execute on package PK_BENCH to R_BENCH;")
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

/* Schema whose objects stand for the extraction's edge cases. Run in a
   WIN1251 database of dialect 3 with a UTF8 client connection; the
   Cyrillic exception comes from edge_cases_win1251.sql. */
create domain D_INT as integer default 5;
create domain D_TXT as varchar(20) character set UTF8 default 'abc' not null
  check (value <> '');
create domain D_BLOB as blob sub_type text character set UTF8;

create table NUMS (
  ID integer not null,
  N92 numeric(9,2), D92 decimal(9,2), N41 numeric(4,1), N184 numeric(18,4),
  DBL double precision, FLT float, BI bigint, FLAG boolean,
  TS timestamp, DT date, TM time,
  V_DEF varchar(10), V_CS varchar(10) character set UTF8,
  V_COL varchar(10) collate PXW_CYRL, C_OCT char(4) character set octets,
  BLB blob sub_type text character set UTF8,
  ARR integer[1:3, 0:4],
  COMP computed by (N92 * 2),
  DOM_INH D_INT, DOM_OWN D_INT default 7, DOM_SAME D_INT default 5,
  constraint PK_NUMS primary key (ID) using desc index PK_NUMS
);

create global temporary table TMP_ROWS (A integer) on commit preserve rows;

create table PARENT (A integer not null, B integer not null, primary key (A, B));
create table CHILD (
  ID integer not null primary key, PA integer, PB integer,
  foreign key (PA, PB) references PARENT (A, B) on delete cascade,
  constraint FK_NAMED foreign key (PA, PB) references PARENT on update set null
    using index IX_CHILD_FK,
  check (PA > 0), check (PA > 0),
  unique (PB)
);
create index IX_EXPR on CHILD computed by (PA + PB);
create descending index IX_DESC on CHILD (PB, PA);
alter index IX_DESC inactive;

create view V_CHILD (ID, PA, DOMCOL) as
  select c.ID, c.PA, n.DOM_INH
  from CHILD c join NUMS n on n.ID = c.ID;

create generator G1;
create exception E_QUOTE 'It''s "quoted"';

set term ^;
create procedure P2 (X integer, Y varchar(10)) returns (Z varchar(20), B D_BLOB)
as begin Z = Y; suspend; end^
create trigger T_MULTI for CHILD active before insert or update position 3
as begin end^
create trigger T_INACTIVE for CHILD inactive after delete position 0
as begin end^
set term ;^

create role R_READ;
grant select on CHILD to user U1;
grant insert on CHILD to user U1;
grant update (PA, PB) on CHILD to user U2;
grant R_READ to U3;
grant execute on procedure P2 to trigger T_MULTI;

declare external function F_PARAM integer, integer, integer returns parameter 2
  entry_point 'f_param' module_name 'velk_test_udf';
declare external function F_VAL integer returns integer by value
  entry_point 'f_val' module_name 'velk_test_udf';
declare external function F_CSTR cstring(40) character set SJIS_0208
  returns cstring(255) free_it entry_point 'f_cstr' module_name 'velk_test_udf';

comment on table NUMS is 'Numbers, it''s';
comment on column NUMS.ID is 'Key';
commit;

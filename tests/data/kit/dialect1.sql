/* Dialect 1: old DATE, double-stored NUMERIC, string defaults in double quotes. */
create domain D_STR as varchar(20) default 'abc';
create table T1 (A numeric(15,2), B numeric(9,2), C date,
  S D_STR default "abc", S2 D_STR default 'xyz');
commit;

/* Written in Windows-1251, run through a WIN1251 connection as a Windows client would. */
create exception E_CYR 'Грешка: невалидни данни';
commit;

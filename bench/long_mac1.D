A long free run: 16 rounds of a 32768-pass inner loop, 1048608 cycles.
Each inner pass starts a read of word 20 and counts r1 up to 0; each round
reloads r1 with -32768 and counts r2 up from -16. The one Mac-1 word is
never executed: it only makes the log take its short form.
Microinstructions
4
0 0 0 1 0 0 0 0 1 1 0 0 0 0 0 0 0 0 1 1 0 0 0 1 0 0 0 0 0 0 0 0
0 0 1 0 0 0 0 0 0 1 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
0 0 0 1 0 0 0 0 0 0 0 1 0 0 0 1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0
0 0 1 0 0 0 0 0 0 0 0 1 0 0 1 0 0 1 1 0 0 0 1 0 0 0 0 0 0 0 0 0
Mac-1 program
1
0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Data
1
7
Registers 0 to 15: r1 inner, r2 outer, r3 the address read, r6 one, r8 reload
0 -32768 -16 20 0 0 1 0
-32768 0 0 0 0 0 0 0

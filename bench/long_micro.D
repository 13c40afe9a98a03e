A long free run of a microprogram alone: 4 rounds of a 32768-pass inner
loop, 262152 cycles, each written to the log in full.
Each inner pass starts a read of word 20 and counts r1 up to 0; each round
reloads r1 with -32768 and counts r2 up from -4.
Microinstructions
4
0 0 0 1 0 0 0 0 1 1 0 0 0 0 0 0 0 0 1 1 0 0 0 1 0 0 0 0 0 0 0 0
0 0 1 0 0 0 0 0 0 1 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
0 0 0 1 0 0 0 0 0 0 0 1 0 0 0 1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0
0 0 1 0 0 0 0 0 0 0 0 1 0 0 1 0 0 1 1 0 0 0 1 0 0 0 0 0 0 0 0 0
Mac-1 program
0
Data
1
7
Registers 0 to 15: r1 inner, r2 outer, r3 the address read, r6 one, r8 reload
0 -32768 -4 20 0 0 1 0
-32768 0 0 0 0 0 0 0

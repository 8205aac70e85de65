#!/usr/bin/python3
"""Prints the constants of the vector exponential (src/models/exp-inl.h): 16/ln 2, ln2/16
split into a part of 38 significant bits and the rest (Cody & Waite), and the table
2^(j/16) = T1[j] + T2[j], j = 0..15, T1 the nearest double and T2 the nearest double to
the rest (Tang 1989). mpmath at 300 bits; Python's float() rounds to nearest.
Usage: /usr/bin/python3 tools/exp_constants.py
"""
import mpmath as mp

mp.mp.prec = 300
ln2 = mp.log(2)
print("kInvStep", repr(float(mp.mpf(16) / ln2)))
step = ln2 / 16
m, e = mp.frexp(step)
hi = mp.floor(m * 2**38) / 2**38 * mp.mpf(2) ** e  # N * hi exact for |N| < 2^15
print("kStepHi", repr(float(hi)))
print("kStepLo", repr(float(step - hi)))
for j in range(16):
    t = mp.power(2, mp.mpf(j) / 16)
    t1 = float(t)
    print(j, repr(t1), repr(float(t - mp.mpf(t1))))

# Prints "<bits> <expected> <differs>" for 100,000 reproducible random doubles, then 2,000
# doubles built next to a tie at the 15th digit:
# bits      the double's IEEE bits in hex;
# expected  FloatToStr's rule (the exact value rounded once to 15 significant digits, a half
#           away from zero) in python's '.15g' form;
# differs   1 when python's own '.15g' (exact value, a half to even) gives another text:
#           an exact tie (values near 1e15 carry a binary half).
import random
import struct
from decimal import Context, Decimal, ROUND_HALF_UP

random.seed(20261212)
to15 = Context(prec=15, rounding=ROUND_HALF_UP)
count = 0
while count < 100000:
    if count % 2:
        x = struct.unpack('<d', random.getrandbits(64).to_bytes(8, 'little'))[0]
    else:
        x = random.uniform(-1, 1) * 10.0 ** random.randint(-25, 25)
    if x != x or x in (float('inf'), float('-inf')) or x == 0:
        continue
    python = format(x, '.15g')
    expected = format(float(to15.plus(Decimal(x))), '.15g')
    bits = struct.unpack('<Q', struct.pack('<d', x))[0]
    print('%016x %s %d' % (bits, expected, 1 if expected != python else 0))
    count += 1

# Fifteen digits, then 4999 or 5000 and a few more: the double nearest such a text lies within
# a few units of the 18th digit of the tie, where rounding to 18 digits first would decide it.
near = 0
while near < 2000:
    digits = str(random.randrange(10 ** 14, 10 ** 15))
    tail = random.choice(['4999', '5000', '49999', '50001'])
    x = float(Decimal(digits + tail) * Decimal(10) ** random.randint(-30, 0))
    if x == 0:
        continue
    python = format(x, '.15g')
    expected = format(float(to15.plus(Decimal(x))), '.15g')
    bits = struct.unpack('<Q', struct.pack('<d', x))[0]
    print('%016x %s %d' % (bits, expected, 1 if expected != python else 0))
    near += 1

# Prints "<bits> <expected> <differs>" for 100,000 reproducible random doubles:
# bits      the double's IEEE bits in hex;
# expected  FloatToStr's rule (18 significant digits, then 15 rounded a half away from zero)
#           in python's '.15g' form;
# differs   1 when python's own '.15g' (exact value, a half to even) gives another text:
#           an exact tie (values near 1e15 carry a binary half), or a value whose 16th-18th
#           digits round to exactly 500.
import random
import struct
from decimal import Context, Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP

random.seed(20261212)
to18 = Context(prec=18, rounding=ROUND_HALF_EVEN)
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
    expected = format(float(to15.plus(to18.plus(Decimal(x)))), '.15g')
    bits = struct.unpack('<Q', struct.pack('<d', x))[0]
    print('%016x %s %d' % (bits, expected, 1 if expected != python else 0))
    count += 1

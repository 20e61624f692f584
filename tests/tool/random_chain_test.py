"""stampel --check on a few random pipelines of random_chains.py: drops,
freezes, swaps, frame-rate changes and repeated segments, then scales, crops,
pads, colour changes and an encoder, each number read and each claim
compared with what the frames show. No false claim may be made.

    random_chain_test.py --stampel PATH [--seeds LIST]"""

import argparse
import sys

import random_chains

# Chains of every kind (no encoder and several encoders, reorders, drops,
# held and repeated frames, scaled, cropped and padded pictures), each with
# the share of its frames that must read right: a reader that reads nothing
# claims nothing false either.
SEEDS = {
    109: 1.0,  # drops and a freeze, scaled up, full range, no encoder
    117: 0.9,  # a segment repeated, the first frame lost, padded, libx264
    145: 0.9,  # reversed, a drop, a freeze and swaps, padded, libx264
    232: 0.9,  # frames shuffled in fives, padded, MPEG-4
    137: 0.9,  # 25 to 50 fps and a drop, left-aligned, grey, scaled to 0.57, MPEG-4
    144: 0.9,  # a segment repeated twice, cropped, grey, VP9
    142: 0.9,  # every two frames swapped, cropped and padded, libx264 at CRF 33
    234: 0.9,  # the first frame held, swaps, contrast, padded, MPEG-4
    # 25 to 50 fps and swaps, gauss to 0.43, libx265 at CRF 30: a B-frame
    # between two frames of the next number kept their stamp's last cell.
    196: 0.3,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--seeds", help="other seeds, such as 100-199 (no share asked)")
    args = parser.parse_args()
    seeds = dict.fromkeys(random_chains.parse_seeds(args.seeds), 0) if args.seeds else SEEDS
    failures = 0
    for seed, share in seeds.items():
        r = random_chains.run_chain(seed, args.stampel)
        print(random_chains.summary_line(r), flush=True)
        if "skipped" in r:
            print("FAIL: seed %d was not scored: %s" % (seed, r["skipped"]))
            failures += 1
            continue
        claims = list(r["claims"])
        right = random_chains.read_right(r)
        if right < share * len(r["truth"]):
            claims.append("%d of %d frames read right, fewer than %d%%" %
                          (right, len(r["truth"]), share * 100))
        for claim in claims:
            print("FAIL: seed %d: %s" % (seed, claim))
        if claims:
            failures += 1
            print("    pipe: " + r["chain"].pipe(args.stampel))
    print("%d chains, %d failed" % (len(seeds), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Round trips of stamped clips through real ffmpeg, as a table of cases:
scaling by 1/3 to 2 with the usual resamplers and aspect changes, crops and
pads that keep the cells whole, 4:2:0, 4:2:2, 4:4:4, gray and RGB
conversions, YUV4MPEG2 of 10 to 16 bits,
left-aligned stamps, libx264 at rising CRF, scalers the reader has no
kernel for, crops into the block, and video shown inside a larger picture.
For every case the numbers stampel --check reads are compared with the
frames' own: no wrong number and no false drop, repeat or reorder ever, and
at least the case's share of the frames read.

    check_matrix_test.py GROUP --stampel PATH [--case NAME] [--seed N]

GROUP is one of scale, layout, depth, lossy, unmodelled, cells, window. Each
case prints one line: frames, read right, wrong, unreadable, and the events
reported."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

STAMPEL = ""
TMP = ""
FAILURES = []

# Source clips: lavfi sources with busy texture under the stamp. cellauto
# fills its first row at random unless given a seed: every run must see the
# same pictures (--seed picks another).
SEED = 1
SIZES = {"240p": "320x240", "270p": "480x270", "360p": "640x360", "720p": "1280x720", "1080p": "1920x1080"}
# Frames a clip has unless its case says: enough for three digits at 360p,
# two at the larger sizes, where frames cost more.
FRAMES = {"240p": 110, "270p": 110, "360p": 110, "720p": 50, "1080p": 24}


# Frames of the cases that need three digits at 1080p.
LONG = 250


def x264(crf):
    return ["-c:v", "libx264", "-preset", "veryfast", "-crf", str(crf)]


def x265(crf):
    return ["-c:v", "libx265", "-preset", "ultrafast", "-crf", str(crf), "-x265-params",
            "log-level=error"]


X264_MEDIUM_40 = ["-c:v", "libx264", "-preset", "medium", "-crf", "40"]
X264_MEDIUM_23 = ["-c:v", "libx264", "-preset", "medium", "-crf", "23"]


def window(background, x, y):
    """The stamped 1080p clip shown at a third of its size at (x, y) over a
    1920x1080 desktop of the lavfi source background."""
    return ("scale=640:360[v];%s=size=1920x1080:rate=25[bg];[bg][v]overlay=%d:%d:shortest=1" %
            (background, x, y))


# name, source (options of its own after a colon), size, stamping options,
# input layout stamped (y4m pixel format or raw format), ffmpeg filter chain,
# encoder arguments, layout checked, share of frames that must read right,
# and optionally the clip's frames (else FRAMES). Checked layouts: "y4m:PIXFMT" or "raw:FORMAT".
CASES = {
    "scale": [
        ("half_bilinear_720p", "mandelbrot", "720p", [], "y4m:yuv420p",
         "scale=640:360:flags=bilinear", None, "y4m:yuv420p", 1.0),
        ("double_bicubic_360p", "cellauto", "360p", [], "y4m:yuv420p",
         "scale=1280:720:flags=bicubic", None, "y4m:yuv420p", 1.0),
        ("1080p_to_720p_lanczos", "mandelbrot", "1080p", [], "y4m:yuv420p",
         "scale=1280:720:flags=lanczos", None, "y4m:yuv420p", 1.0),
        ("720p_to_540p_bicubic", "cellauto", "720p", [], "y4m:yuv420p",
         "scale=960:540:flags=bicubic", None, "y4m:yuv420p", 1.0),
        ("x1.5_bilinear_360p", "mandelbrot", "360p", ["--offset", "9000"], "y4m:yuv420p",
         "scale=960:540:flags=bilinear", None, "y4m:yuv420p", 1.0),
        ("aspect_4to3_720p", "mandelbrot", "720p", [], "y4m:yuv420p",
         "scale=960:720:flags=bicubic", None, "y4m:yuv420p", 1.0),
        ("aspect_tall_360p", "cellauto", "360p", [], "y4m:yuv420p",
         "scale=640:480:flags=lanczos", None, "y4m:yuv420p", 1.0),
        ("1080p_to_720p_crf28", "mandelbrot", "1080p", [], "y4m:yuv420p",
         "scale=1280:720", x264(28), "y4m:yuv420p", 1.0),
        ("720p_to_540p_crf28", "mandelbrot", "720p", [], "y4m:yuv420p",
         "scale=960:540", x264(28), "y4m:yuv420p", 1.0),
        ("720p_to_360p_crf28", "cellauto", "720p", [], "y4m:yuv420p",
         "scale=640:360", x264(28), "y4m:yuv420p", 1.0),
        # A third of the size: three cells of 3 x 5 pixels each. With three
        # digits the last one changes every frame, which the encoder blurs
        # and predicts from other frames: a clip long enough to show it.
        ("1080p_to_360p_crf23", "mandelbrot", "1080p", [], "y4m:yuv420p",
         "scale=640:360", x264(23), "y4m:yuv420p", 0.95, LONG),
        ("1080p_to_360p_crf23_testsrc2", "testsrc2", "1080p", [], "y4m:yuv420p",
         "scale=640:360", x264(23), "y4m:yuv420p", 0.95, LONG),
        ("1080p_to_360p_crf23_cellauto", "cellauto", "1080p", [], "y4m:yuv420p",
         "scale=640:360", x264(23), "y4m:yuv420p", 0.95, LONG),
    ],
    "layout": [
        ("crop_gap_420", "mandelbrot", "360p", [], "y4m:yuv420p",
         "crop=638:360:0:0", None, "y4m:yuv420p", 1.0),
        ("crop_top_left", "cellauto", "720p", [], "y4m:yuv420p",
         "crop=1000:600:280:120", None, "y4m:yuv420p", 1.0),
        ("pad_right_bottom", "mandelbrot", "360p", [], "y4m:yuv420p",
         "pad=680:400:0:0", None, "y4m:yuv420p", 1.0),
        ("letterbox_grey", "cellauto", "360p", ["--offset", "40"], "y4m:yuv420p",
         "pad=640:480:0:60:color=gray", None, "y4m:yuv420p", 1.0),
        ("half_then_pillarbox", "mandelbrot", "720p", [], "y4m:yuv420p",
         "scale=640:360,pad=854:360:107:0", x264(28), "y4m:yuv420p", 1.0),
        # A grey pad below, then a black column at the right: the rows below
        # were not taken for padding, the stamp was not looked for where it
        # is, and tiny cells over a glyph's strokes and the pad read numbers.
        ("pad_below_then_right", "testsrc2", "360p", ["--offset", "1000"], "y4m:yuv420p",
         "pad=640:400:0:0:color=gray,pad=642:400:0:0", None, "y4m:yuv420p", 1.0, 30),
        ("420_to_422", "mandelbrot", "360p", [], "y4m:yuv420p",
         None, None, "y4m:yuv422p", 1.0),
        ("420_to_rgb24", "cellauto", "360p", [], "y4m:yuv420p",
         None, None, "raw:rgb24", 1.0),
        ("420_444_x264_back", "mandelbrot", "360p", [], "y4m:yuv420p",
         "format=yuv444p", x264(28) + ["-pix_fmt", "yuv444p"], "y4m:yuv420p", 1.0),
        ("rgb32_to_420_x264", "mandelbrot", "360p", [], "raw:rgb32",
         None, x264(23) + ["-pix_fmt", "yuv420p"], "y4m:yuv420p", 1.0),
        ("rgb24_to_422", "cellauto", "360p", ["--offset", "-5"], "raw:rgb24",
         None, None, "y4m:yuv422p", 1.0),
        ("yuy2_to_rgb32", "mandelbrot", "360p", [], "raw:yuy2",
         None, None, "raw:rgb32", 1.0),
        ("422_to_420_x264", "cellauto", "720p", [], "y4m:yuv422p",
         None, x264(28) + ["-pix_fmt", "yuv420p"], "y4m:yuv420p", 1.0),
        ("left_half_crf28", "mandelbrot", "720p", ["--left"], "y4m:yuv420p",
         "scale=640:360", x264(28), "y4m:yuv420p", 1.0),
        ("left_rgb24_to_420", "cellauto", "360p", ["--left", "--offset", "700"], "raw:rgb24",
         None, None, "y4m:yuv420p", 1.0),
        ("interlaced_fields", "mandelbrot", "720p", [], "y4m:yuv420p",
         "tinterlace=mode=interleave_top", None, "y4m:yuv420p", 1.0),
        # A field-order change moves the picture a row up or down.
        ("field_order_to_bff", "cellauto", "360p", [], "y4m:yuv420p",
         "setfield=tff,fieldorder=bff", None, "y4m:yuv420p", 1.0),
        ("field_order_to_tff", "mandelbrot", "720p", [], "y4m:yuv420p",
         "setfield=bff,fieldorder=tff", x264(28), "y4m:yuv420p", 1.0),
    ],
    # Scalers the reader has no kernel for, and crops that cut into the
    # block's rows: each frame read right or not at all.
    "unmodelled": [
        ("neighbor_pad_0.41", "mandelbrot", "720p", [], "y4m:yuv420p",
         "pad=1312:736:16:0,scale=526:294:flags=neighbor", None, "y4m:yuv420p", 0.6),
        ("fast_bilinear_pad_0.40", "cellauto", "720p", [], "y4m:yuv420p",
         "pad=1312:736:16:0,scale=524:294:flags=fast_bilinear", None, "y4m:yuv420p", 0.5),
        ("fast_bilinear_0.40", "mandelbrot", "720p", [], "y4m:yuv420p",
         "scale=512:288:flags=fast_bilinear", None, "y4m:yuv420p", 0.5),
        # A white pad above, then fast_bilinear to 0.37: the block settled a
        # row too tall under the kernels that widen as they shrink and read
        # 30-39 as 80-89.
        ("fast_bilinear_white_pad_0.37", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=480:286:0:15:color=white,scale=178:106:flags=fast_bilinear,format=gray", None,
         "y4m:yuv420p", 0.85, 87),
        # A grey pad of 8 rows above, then fast_bilinear to 0.3: 0 and 37-39
        # read as 99 under the kernels that widen as they shrink.
        ("fast_bilinear_grey_pad_0.3", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=488:278:0:8:color=gray,scale=146:84:flags=fast_bilinear", None, "y4m:yuv420p",
         0.9, 40),
        # A black pad of 4 rows above, then fast_bilinear to 0.37: the block
        # settled squashed across and a row too tall under every kernel, its
        # leading 0's first stroke left out, and read 0-7 as 10-17.
        ("fast_bilinear_black_pad4_0.37", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=484:274:0:4:color=black,scale=180:102:flags=fast_bilinear", None, "y4m:yuv420p",
         0.9, 40),
        # A white pad of 6 rows above, then neighbor to 0.3: taking no row of
        # a minus's bar, the block's own model was refused and blocks beside
        # it read 0 as 11 and 13 as 61 (a 3 and an 8 show the same pixels).
        ("neighbor_white_pad6_0.3", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=486:276:0:6:color=white,scale=146:82:flags=neighbor", None, "y4m:yuv420p",
         0.5, 40),
        # A black pad of 19 rows above and columns to the right, then
        # neighbor to 0.3: a block reaching into the pad took its edge for a
        # 1. Nothing is readable here; nothing may be read wrong.
        ("neighbor_black_pad19_0.3", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=499:289:0:19:color=black,scale=150:86:flags=neighbor", None, "y4m:yuv420p",
         0.0, 40),
        # A black pad of 16 rows above and columns to the right, then
        # neighbor to 0.3: the block that takes single stamp pixels stalled
        # two percent off across, where it read little, and the fast
        # bilinear kernel's block read 10-12 and 16 as 40-42 and 46.
        ("neighbor_black_pad16_0.3", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=496:286:0:16:color=black,scale=148:86:flags=neighbor", None, "y4m:yuv420p",
         0.9, 40),
        # A black pad of 7 rows above and columns to the right, then
        # neighbor to 0.3, which samples 0, 3 and 8 alike: no block was found
        # as the picture stands, and one in the mirror image read 0 as 11.
        # No frame may read as another number (the search for cells short of
        # the right edge leaves no block found there now).
        ("neighbor_black_pad7_0.3", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=487:277:0:7:color=black,scale=146:84:flags=neighbor", None, "y4m:yuv420p",
         0.0, 40),
        # A grey pad of 17 rows, then neighbor to 0.3: a bilinear block three
        # times as tall read more frames than the one sampled exactly, 0 as 99.
        ("neighbor_grey_pad17_0.3", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=497:287:0:17:color=gray,scale=150:86:flags=neighbor", None, "y4m:yuv420p",
         0.35, 40),
        # A black pad of 7 rows above and columns to the right, then
        # neighbor to 0.4: searched at every sampling, a block a sixth too
        # tall read every frame searched and then missed 5 of 40.
        ("neighbor_black_pad7_0.4", "testsrc2", "270p", [], "y4m:yuv420p",
         "pad=487:277:0:7:color=black,scale=194:110:flags=neighbor", None, "y4m:yuv420p",
         1.0, 40),
        ("area_0.45", "cellauto", "720p", [], "y4m:yuv420p",
         "scale=576:324:flags=area", None, "y4m:yuv420p", 1.0),
        ("spline_0.6", "mandelbrot", "720p", [], "y4m:yuv420p",
         "scale=768:432:flags=spline", None, "y4m:yuv420p", 1.0),
        ("sinc_0.39_crf23", "cellauto", "720p", [], "y4m:yuv420p",
         "scale=500:280:flags=sinc", x264(23), "y4m:yuv420p", 0.9),
        ("gauss_0.43_x265_crf30", "cellauto", "360p", ["--offset", "1713"], "y4m:yuv420p",
         "eq=saturation=1.96:gamma=1.05,scale=276:156:flags=gauss", x265(30), "y4m:yuv420p",
         0.3),
        ("lanczos_0.7_gray_crf36", "cellauto", "270p", ["--offset", "4938"], "y4m:yuv420p",
         "scale=340:192:flags=lanczos,format=gray", x264(36), "y4m:yuv420p", 0.8),
        # 6 rows of the block's 14 cut off the bottom.
        ("crop_6_rows_720p", "mandelbrot", "720p", [], "y4m:yuv420p",
         "crop=1280:714:0:0", None, "y4m:yuv420p", 0.0),
        ("crop_5_rows_x265", "cellauto", "270p", [], "y4m:yuv420p",
         "crop=480:265:0:0,pad=480:266:0:0", x265(25), "y4m:yuv420p", 0.0),
        # 3 to 6 rows cut off the bottom: what is left of the glyphs fits a
        # block squashed down (the tops of 2 and 3 as 7 and 8), settled a
        # row or two below the cut block's top.
        ("crop_3_rows_360p", "testsrc2", "360p", [], "y4m:yuv420p",
         "crop=640:357:0:0", None, "y4m:yuv420p", 0.0),
        ("crop_4_rows_360p", "mandelbrot", "360p", [], "y4m:yuv420p",
         "crop=640:356:0:0", None, "y4m:yuv420p", 0.0),
        ("crop_3_rows_240p", "cellauto", "240p", ["--offset", "-7"], "y4m:yuv420p",
         "crop=320:237:0:0", None, "y4m:yuv420p", 0.0),
        ("crop_4_rows_240p", "cellauto", "240p", ["--offset", "-7"], "y4m:yuv420p",
         "crop=320:236:0:0", None, "y4m:yuv420p", 0.0),
        # 5 rows cut off the bottom after a pad above: a block at 0.75 fitted
        # the tops of the glyphs left under a squashed one (31 read as 11).
        ("pad_crop_5_rows_270p", "mandelbrot", "270p", [], "y4m:yuv420p",
         "pad=480:310:0:39:color=0x3060a0,crop=480:304:0:0", None, "y4m:yuv420p", 0.0, 41),
        # Rows cut by a crop, then padded below: the crop is the edge the
        # block is cut at (2 read as 9, 20 as 90).
        ("gauss_crop_5_rows_pad_below", "testsrc2", "240p", ["--left"], "y4m:yuv420p",
         "scale=350:312:flags=gauss,crop=350:307:0:0,pad=390:309:28:0:color=white,"
         "pad=390:310:0:0", None, "y4m:yuv420p", 0.0, 74),
        # Scaled to 0.64, 3 of the block's 14 rows cropped off and padded
        # below: a block squashed to the tops of the glyphs ends short of the
        # crop's edge, as their cut rows leave nothing to fit (131 read as
        # 191).
        ("bilinear_0.64_crop_3_rows_pad_below", "mandelbrot", "240p", ["--offset", "122"],
         "y4m:yuv420p", "scale=206:154:flags=bilinear,crop=199:113:7:41,scale=out_range=full,"
         "pad=200:114:0:0", x264(26), "y4m:yuv420p", 0.0, 103),
        # Scaled to twice the size, then the block's top 2 rows of 14 cut
        # off (read over the rows left), and 4 of them (not read).
        ("crop_block_top_2_rows", "mandelbrot", "360p", [], "y4m:yuv420p",
         "scale=1280:720,crop=1280:24:0:696", None, "y4m:yuv420p", 0.9),
        ("crop_block_top_4_rows", "cellauto", "360p", [], "y4m:yuv420p",
         "scale=1280:720,crop=1280:20:0:700", None, "y4m:yuv420p", 0.0),
    ],
    # Crops through the cells across: a left-aligned stamp's leading cell cut
    # part-way by the left edge. What is left of it is never read as a glyph.
    "cells": [
        ("left_cut_1.4_cells", "testsrc2", "270p", ["--left", "--offset", "700"], "y4m:yuv420p",
         "crop=466:270:14:0", None, "y4m:yuv420p", 0.0, 60),
        ("left_cut_0.2_cell", "mandelbrot", "270p", ["--left", "--offset", "700"], "y4m:yuv420p",
         "crop=478:270:2:0", None, "y4m:yuv420p", 0.0, 60),
        # The part of the cut cell left against the edge, beside whole
        # cells, was read in the mirror image (or at a smaller scale) as
        # other numbers: 2040 as 111.
        ("left_cut_1.5_cells_4_digits", "mandelbrot", "270p", ["--left", "--offset", "2040"],
         "y4m:yuv420p", "format=yuv444p,crop=464:270:15:0", None, "y4m:yuv420p", 0.0, 60),
        ("left_cut_0.7_cell", "testsrc2", "270p", ["--left", "--offset", "700"], "y4m:yuv420p",
         "format=yuv444p,crop=472:270:7:0", None, "y4m:yuv420p", 0.0, 60),
        # A crop of the leading cell and a single column of the next, scaled
        # to 0.61: the cells left, their leading one short of a column at
        # the edge, were read as the last digits (2497 as 497), and after
        # x265 some as others.
        ("left_cut_1.1_cells_0.61", "testsrc2", "270p", ["--left", "--offset", "2451"],
         "y4m:yuv420p", "reverse,format=rgb24,crop=469:196:11:74,scale=288:120:flags=lanczos",
         None, "y4m:yuv420p", 0.0, 40),
        ("left_cut_1.1_cells_0.61_x265", "testsrc2", "270p", ["--left", "--offset", "2451"],
         "y4m:yuv420p", "reverse,format=rgb24,crop=469:196:11:74,scale=288:120:flags=lanczos",
         x265(33) + ["-pix_fmt", "yuv420p"], "y4m:yuv420p", 0.0, 40),
        # A crop of 14 columns through both cells of a left-aligned stamp,
        # then x264: a search again after frames of the cut stamp settled two
        # small cells starting inside it, over what was left of its last
        # glyph and the picture after it, and read 55 as 47.
        ("left_cut_1.4_cells_2_digits_x264", "cellauto", "240p", ["--left", "--offset", "-1"],
         "y4m:yuv420p", "crop=306:180:14:60", x264(26), "y4m:yuv420p", 0.0, 86),
        # The same crop of a 640x360 clip at CRF 23: the first frames settled
        # a small block flush with the left edge, squashed down a little less
        # than a part of glyphs was judged to be, over what was left of the
        # last glyph and the picture after it, and read 5 as 71.
        ("left_cut_1.4_cells_2_digits_flush", "cellauto:seed=5", "360p", ["--left"],
         "y4m:yuv420p", "crop=626:360:14:0", x264(23), "y4m:yuv420p", 0.0, 99),
        # Over another picture the same crop leaves strokes in the bottom
        # right corner that fit a mirrored block, refined up to nearly five
        # stamp rows above the bottom edge, which read 0 as 51.
        ("left_cut_1.4_cells_2_digits_corner", "cellauto:seed=7", "360p", ["--left"],
         "y4m:yuv420p", "crop=626:360:14:0", x264(23), "y4m:yuv420p", 0.0, 99),
        # A right crop through the last cell of a clip played backwards: its
        # whole cells, taken for a left-aligned stamp, showed each number
        # on ten frames (false repeats).
        ("right_cut_reversed", "testsrc2", "360p", ["--frames", "100"], "y4m:yuv420p",
         "reverse,crop=634:360:0:0", None, "y4m:yuv420p", 0.0, 100),
        # Shuffled, the same crop's whole cells were passed over and parts of
        # their glyphs read as numbers; the cut cell left against the edge
        # marks the stamp as cut, whatever the order.
        ("right_cut_shuffled", "testsrc2", "360p", [], "y4m:yuv420p",
         "shuffleframes=1 3 0 2 4,crop=634:360:0:0", None, "y4m:yuv420p", 0.0),
        # A right crop of 6 columns through the last cell over a plain
        # picture: what was left of its glyph fitted cells of a third of the
        # size better than any cell at the edge, and a block inside the stamp
        # at 0.71 read 10 as 111.
        ("right_cut_plain", "mandelbrot", "360p", ["--digits", "3"], "y4m:yuv420p",
         "crop=634:360:0:0", None, "y4m:yuv420p", 0.0, 60),
        # The same through a 2-digit stamp, cropped at the top and left too:
        # one whole cell is left, and blocks at 0.4 inside the stamp read 11
        # and 17.
        ("right_cut_one_whole_cell", "mandelbrot", "240p", ["--digits", "2"], "y4m:yuv420p",
         "crop=301:213:13:27", None, "y4m:yuv420p", 0.0, 60),
        # The right edge cropped through the last cell's black columns and
        # fast_bilinear up 1.83 times after x264: blocks settled inside the
        # stamp, through its glyphs, read parts of them as other digits (70
        # as 171).
        ("right_cut_black_columns_x1.83", "mandelbrot", "270p", ["--offset", "60"],
         "y4m:yuv420p", "crop=476:270:0:0,format=rgb24,scale=870:494:flags=fast_bilinear",
         x264(30), "y4m:yuv420p", 0.0, 60),
        # A crop of 6 rows off the bottom of a reversed clip: two cells at
        # half the scale fitted the parts of one glyph left above the edge and
        # read 11.
        ("rows_cut_reversed", "cellauto", "240p", ["--offset", "-7"], "y4m:yuv420p",
         "reverse,crop=320:234:0:0", None, "y4m:yuv420p", 0.0, 68),
        # No crop, x264's own preset at a very high CRF: in the mirror image
        # the right-aligned stamp's glyphs, at half the scale inside the left
        # edge, read as whole cells after a cut one, and that mirrored block
        # was settled on (a false repeat).
        ("uncut_crf44_medium", "mandelbrot", "360p", [], "y4m:yuv420p",
         None, ["-c:v", "libx264", "-preset", "medium", "-crf", "44"], "y4m:yuv420p", 0.0, 60),
    ],
    # Any chroma layout and bit depth: only the luma is read.
    "depth": [
        ("420_to_420p10", "mandelbrot", "360p", [], "y4m:yuv420p",
         None, None, "y4m:yuv420p10le", 1.0),
        ("420_to_444p", "cellauto", "360p", [], "y4m:yuv420p",
         None, None, "y4m:yuv444p", 1.0),
        ("420_to_gray", "mandelbrot", "360p", ["--offset", "300"], "y4m:yuv420p",
         None, None, "y4m:gray", 1.0),
        ("half_to_gray16", "cellauto", "720p", [], "y4m:yuv420p",
         "scale=640:360:flags=bicubic", None, "y4m:gray16le", 1.0),
        ("rgb24_to_444p12_x264", "mandelbrot", "360p", [], "raw:rgb24",
         None, x264(28) + ["-pix_fmt", "yuv444p"], "y4m:yuv444p12le", 1.0),
    ],
    "lossy": [
        ("crf28_1080p", "cellauto", "1080p", [], "y4m:yuv420p",
         None, x264(28), "y4m:yuv420p", 1.0),
        ("crf35_720p", "mandelbrot", "720p", [], "y4m:yuv420p",
         None, x264(35), "y4m:yuv420p", 0.95),
        ("crf35_720p_cellauto", "cellauto", "720p", [], "y4m:yuv420p",
         None, x264(35), "y4m:yuv420p", 0.95),
        ("crf42_720p", "mandelbrot", "720p", [], "y4m:yuv420p",
         None, x264(42), "y4m:yuv420p", 0.5),
        ("crf42_720p_cellauto", "cellauto", "720p", [], "y4m:yuv420p",
         None, x264(42), "y4m:yuv420p", 0.5),
        # x264's own preset at a high CRF copies the stamp's blocks between
        # frames (B-frames from later ones too): those frames must come out
        # unverified, never as drops, repeats or reorders.
        ("crf40_medium_360p", "testsrc2", "360p", [], "y4m:yuv420p",
         None, X264_MEDIUM_40, "y4m:yuv420p", 0.6, 120),
        ("crf40_medium_720p", "mandelbrot", "720p", [], "y4m:yuv420p",
         None, X264_MEDIUM_40, "y4m:yuv420p", 0.6, 120),
    ],
    # A stamped video shown larger than the picture's edges are searched at
    # first, where those edges show only a glyph's stroke taken for a small
    # cell: a 720p clip of three cells full screen on 2160p.
    "window": [
        ("720p_three_cells_at_3x_crf23", "testsrc2", "720p", ["--digits", "3"], "y4m:yuv420p",
         "scale=3840:2160", X264_MEDIUM_23, "y4m:yuv420p", 0.95, 12),
        # A 1080p clip shown at a third of its size over a busy 1080p desktop,
        # where the window's bottom edge is broken and spots of the desktop
        # read as single cells before the block's patch is searched.
        ("third_centre_mandelbrot", "testsrc2", "1080p", [], "y4m:yuv420p",
         window("mandelbrot", 640, 360), None, "y4m:yuv420p", 1.0, 12),
        ("third_centre_mandelbrot_crf23", "testsrc2", "1080p", [], "y4m:yuv420p",
         window("mandelbrot", 640, 360), X264_MEDIUM_23, "y4m:yuv420p", 0.95, 12),
        ("third_top_left_mandelbrot_crf23", "testsrc2", "1080p", [], "y4m:yuv420p",
         window("mandelbrot", 0, 0), X264_MEDIUM_23, "y4m:yuv420p", 0.95, 12),
        ("third_right_testsrc2_crf23", "testsrc2", "1080p", [], "y4m:yuv420p",
         window("testsrc2", 1272, 360), X264_MEDIUM_23, "y4m:yuv420p", 0.95, 12),
    ],
}

RAW_PIX_FMT = {"rgb24": "bgr24", "rgb32": "bgra", "yuy2": "yuyv422"}


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what)


def run(args, stdin=None):
    p = subprocess.run(args, input=stdin, capture_output=True, timeout=600)
    return p.returncode, p.stdout, p.stderr.decode()


def ffmpeg(args):
    code, _, err = run(["ffmpeg", "-v", "error", "-nostdin", "-y"] + args)
    if code:
        sys.exit("ffmpeg failed: " + err)


def ffmpeg_input(layout, size, path):
    kind, fmt = layout.split(":")
    if kind == "y4m":
        return ["-i", path]
    return ["-f", "rawvideo", "-pix_fmt", RAW_PIX_FMT[fmt], "-s", size, "-r", "25", "-i", path]


def ffmpeg_output(layout, path):
    kind, fmt = layout.split(":")
    if kind == "y4m":
        # ffmpeg writes YUV4MPEG2 of more than 8 bits only when told to.
        return ["-pix_fmt", fmt, "-strict", "-1", "-f", "yuv4mpegpipe", path]
    return ["-pix_fmt", RAW_PIX_FMT[fmt], "-f", "rawvideo", path]


def stampel_format(layout, size):
    kind, fmt = layout.split(":")
    return [] if kind == "y4m" else ["--format", fmt, "--size", size]


def stamped_clip(source, res, frames, options, layout):
    """The source clip of frames frames in the layout given, stamped with the
    options. The source is piped into stampel, with --frames to number it as
    a file of that length is numbered."""
    size = SIZES[res]
    name = "%s_%s_%d_%s_%s" % (source.replace(":", "-"), res, frames, layout.replace(":", "-"),
                               "_".join(options))
    stamped = os.path.join(TMP, name + ".stamped")
    if not os.path.exists(stamped):
        # A case may give its source's own options after a colon (a
        # cellauto seed of its own).
        lavfi, _, own = source.partition(":")
        seed = ":" + own if own else ":seed=%d" % SEED if lavfi == "cellauto" else ""
        make = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
             "%s=size=%s:rate=25%s" % (lavfi, size, seed), "-frames:v", str(frames)] +
            ffmpeg_output(layout, "-"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stamp = subprocess.run([STAMPEL, "--quiet", "--frames", str(frames)] +
                               stampel_format(layout, size) + options + ["-", stamped],
                               stdin=make.stdout, capture_output=True, timeout=600)
        make.stdout.close()
        made = make.wait(timeout=600)
        if made:
            sys.exit("ffmpeg failed: " + make.stderr.read().decode())
        check(stamp.returncode == 0, "%s: stamping: %s" % (name, stamp.stderr.decode()))
    return stamped


def output_size(path):
    """Width x height of the first video stream of a file."""
    code, out, err = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height", "-of", "csv=p=0:s=x", path])
    if code:
        sys.exit("ffprobe failed: " + err)
    return out.decode().strip()


def run_case(case):
    name, source, res, options, layout, chain, encode, checked, share = case[:9]
    frames = case[9] if len(case) > 9 else FRAMES[res]
    size = SIZES[res]
    stamped = stamped_clip(source, res, frames, options, layout)
    offset = int(options[options.index("--offset") + 1]) if "--offset" in options else 0
    src = ffmpeg_input(layout, size, stamped)
    vf = ["-vf", chain] if chain else []
    if encode:
        encoded = os.path.join(TMP, name + ".mkv")
        ffmpeg(src + vf + encode + [encoded])
        src, vf = ["-i", encoded], []
    out = os.path.join(TMP, name + ".out")
    ffmpeg(src + vf + ffmpeg_output(checked, out))
    out_size = size
    if checked.startswith("raw:"):
        probe = os.path.join(TMP, name + ".probe.mkv")
        ffmpeg(src + vf + ["-frames:v", "1", "-c:v", "ffv1", probe])
        out_size = output_size(probe)
    code, report, err = run([STAMPEL, "--check", "--json"] + stampel_format(checked, out_size) +
                            (["--left"] if "--left" in options else []) + [out])
    if code not in (0, 4):
        check(False, "%s: exit %d %s %s" % (name, code, err, report.decode()[-400:]))
        return
    report = json.loads(report)
    numbers = report["numbers"]
    if chain and "tinterlace" in chain:
        truth = [[2 * i + offset, 2 * i + 1 + offset] for i in range(frames // 2)]
    else:
        truth = [i + offset for i in range(frames)]
    # A stamp the check found carried over from another frame is reported
    # unverified: its number is the other frame's, and claims nothing.
    carried = {e["frame"] for e in report["events"] if e["kind"] == "reused"}
    right = sum(1 for i, (n, t) in enumerate(zip(numbers, truth)) if n == t and i not in carried)
    unreadable = numbers.count(None)
    wrong = sum(1 for i, (n, t) in enumerate(zip(numbers, truth))
                if n is not None and n != t and i not in carried)
    events = [e["kind"] for e in report["events"] if e["kind"] not in ("unreadable", "reused")]
    s = report["summary"]
    print("%-24s %5d frames %5d right %3d wrong %3d unreadable %3d carried  events %s  %s" %
          (name, len(numbers), right, wrong, unreadable, len(carried), events or "none",
           report.get("stamp") or report.get("not_read")))
    check(len(numbers) == len(truth), "%s: %d frames read, not %d" % (name, len(numbers),
                                                                      len(truth)))
    check(wrong == 0, "%s: %d wrong numbers: %s" % (name, wrong, numbers))
    check(not events and s["dropped"] == 0 and s["repeated"] == 0 and s["out_of_order"] == 0,
          "%s: false events %s, summary %s" % (name, report["events"][:10], s))
    check(right >= share * len(truth), "%s: %d of %d read right, fewer than %d%%" %
          (name, right, len(truth), share * 100))
    check(code == (0 if unreadable == 0 and not carried else 4),
          "%s: exit %d with %d unreadable, %d carried" % (name, code, unreadable, len(carried)))


def main():
    global STAMPEL, TMP, SEED
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(CASES))
    parser.add_argument("--stampel", required=True)
    parser.add_argument("--case", help="run only this case")
    parser.add_argument("--seed", type=int, default=SEED, help="cellauto's seed")
    args = parser.parse_args()
    STAMPEL = args.stampel
    SEED = args.seed
    with tempfile.TemporaryDirectory() as tmp:
        TMP = tmp
        cases = [c for c in CASES[args.group] if not args.case or c[0] == args.case]
        for case in cases:
            run_case(case)
    print("%d cases, %d failures" % (len(cases), len(FAILURES)))
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()

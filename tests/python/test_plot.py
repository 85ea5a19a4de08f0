"""MumTable.plot: the MUM map kavo-cli --plot draws, the same bytes, as a
Picture that Jupyter shows and save() writes; and one clear error without
the drawing module."""

import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

import kavo
from conftest import EXAMPLES, GENOMES

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data):
    """The width and height in the IHDR chunk, which follows the signature."""
    assert data[:8] == PNG_SIGNATURE
    assert data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def svg_view_size(data):
    """The width and height of the SVG's view box, which is the picture in pixels."""
    root = ElementTree.fromstring(data)
    assert root.tag.split("}")[-1] == "svg"
    left, top, width, height = (float(v) for v in root.get("viewBox").split())
    assert (left, top) == (0, 0)
    return int(width), int(height)


def cli_picture(paths, min_length, options, name, size, order, folder):
    """kavo-cli --plot's picture of the same run, as bytes."""
    picture = os.path.join(folder, name)
    command = [os.environ["KAVO_CLI"], "-q", "-l", str(min_length), *options, "-o", os.path.join(folder, "result"),
               "--plot", picture, "--plot-size", f"{size[0]}x{size[1]}", "--plot-order", order, *paths]
    subprocess.run(command, check=True, capture_output=True)
    with open(picture, "rb") as drawn:
        return drawn.read()


def two_records(folder):
    """Two genomes as the records of one file, for a run with records."""
    path = os.path.join(folder, "two-records.fa")
    with open(path, "w") as out:
        for name in ("EMC_2012.fna", "KJ477102.1.fna"):
            with open(os.path.join(EXAMPLES, name)) as genome:
                out.write(genome.read())
    return path


# Each case: the run (files, minimum length, kavo-cli options and find_mums
# keywords) and the picture (format, size, order). The legend tells the
# minimum length and the strands, so a picture drawn with other settings than
# the run's differs from kavo-cli's.
CASES = {
    "png_default": ("genomes", 20, [], {}, "png", (1200, 900), "reference"),
    "svg_default": ("genomes", 20, [], {}, "svg", (1200, 900), "reference"),
    "png_small_other_length": ("genomes", 35, [], {}, "png", (640, 480), "reference"),
    "svg_wide": ("genomes", 20, [], {}, "svg", (2000, 600), "reference"),
    "png_records_both_strands": ("records", 30, ["-r", "-b"], {"records": True, "both_strands": True},
                                 "png", (1000, 800), "reference"),
    "svg_records_file_order": ("records", 30, ["-r", "-b"], {"records": True, "both_strands": True},
                               "svg", (1200, 900), "file"),
    "png_no_mum": ("genomes", 100000, [], {}, "png", (400, 300), "reference"),
}


@pytest.mark.parametrize("case", CASES)
def test_the_picture_is_kavo_clis(case, work):
    files, min_length, options, keywords, format, size, order = CASES[case]
    paths = GENOMES[:3] if files == "genomes" else [GENOMES[0], two_records(work)]
    table = kavo.find_mums(paths, min_length, **keywords)
    picture = table.plot(*size, format=format, order=order)
    assert (picture.format, picture.width, picture.height) == (format, *size)
    assert isinstance(picture.data, bytes)
    if format == "png":
        assert png_size(picture.data) == size
        assert picture._repr_png_() == picture.data and picture._repr_svg_() is None
    else:
        assert svg_view_size(picture.data) == size
        assert picture._repr_svg_() == picture.data.decode() and picture._repr_png_() is None
    assert picture.data == cli_picture(paths, min_length, options, "map." + format, size, order, work)


def test_defaults_are_kavo_clis(work):
    table = kavo.find_mums(GENOMES[:2], 20)
    picture = table.plot()
    assert (picture.format, png_size(picture.data)) == ("png", (1200, 900))
    assert picture.data == cli_picture(GENOMES[:2], 20, [], "map.png", (1200, 900), "reference", work)
    assert repr(picture) == f"<kavo.Picture: MUM map, PNG 1200x900, {len(picture.data)} bytes>"


@pytest.mark.parametrize("format", ["png", "svg"])
def test_save_writes_the_bytes(format, work):
    picture = kavo.find_mums(GENOMES[:2], 20).plot(format=format)
    path = os.path.join(work, "map." + format)
    with open(path, "w") as earlier:
        earlier.write("an earlier file")
    picture.save(path)
    with open(path, "rb") as saved:
        assert saved.read() == picture.data
    assert sorted(os.listdir(work)) == ["map." + format]  # no temporary file left


@pytest.mark.parametrize("which", [0, 1])
def test_save_refuses_an_input(which, work):
    # Copies, so that a fault replaces a copy and not an example.
    paths = []
    for j, genome in enumerate(GENOMES[:2]):
        paths.append(os.path.join(work, f"genome{j}.png"))
        with open(genome, "rb") as source, open(paths[-1], "wb") as copy:
            copy.write(source.read())
    with open(paths[which], "rb") as before:
        content = before.read()
    picture = kavo.find_mums(paths, 20).plot()
    with pytest.raises(kavo.OutputClashError) as refused:
        picture.save(paths[which])
    assert refused.value.path == paths[which]
    assert ["the reference", "the further file"][which] in refused.value.reason
    with open(paths[which], "rb") as after:
        assert after.read() == content


def test_save_refuses_the_other_formats_extension(work):
    picture = kavo.find_mums(GENOMES[:2], 20).plot(format="svg")
    with pytest.raises(ValueError, match="SVG, not PNG"):
        picture.save(os.path.join(work, "map.PNG"))
    assert os.listdir(work) == []


@pytest.mark.parametrize("keywords, error, words", [
    ({"width": 199}, ValueError, "width is from 200 to 20000"),
    ({"height": 20001}, ValueError, "height is from 150 to 20000"),
    ({"width": 800.0}, TypeError, "width must be an int"),
    ({"height": True}, TypeError, "height must be an int"),
    ({"format": "jpg"}, ValueError, "format is 'png' or 'svg'"),
    ({"format": "PNG"}, ValueError, "format is 'png' or 'svg'"),
    ({"order": "records"}, ValueError, "order is 'reference' or 'file'"),
])
def test_refused_settings(keywords, error, words):
    table = kavo.find_mums(GENOMES[:2], 20)
    with pytest.raises(error, match=words):
        table.plot(**keywords)


def test_without_the_module_one_line_says_what_to_do(work, monkeypatch):
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    monkeypatch.setenv("KAVO_PLOT_MODULE_DIR", empty)
    table = kavo.find_mums(GENOMES[:2], 20)
    with pytest.raises(kavo.PlotModuleError) as missing:
        table.plot()
    text = str(missing.value)
    assert "\n" not in text
    assert text.startswith("the MUM map needs kavo-plot.so, which comes with the kavo package's Qt libraries")
    assert empty in text and "install the kavo package again" in text


def test_a_module_that_does_not_load_is_named(work, monkeypatch):
    folder = os.path.join(work, "broken")
    os.mkdir(folder)
    with open(os.path.join(folder, "kavo-plot.so"), "w") as module:
        module.write("not a library")
    monkeypatch.setenv("KAVO_PLOT_MODULE_DIR", folder)
    with pytest.raises(kavo.PlotModuleError) as broken:
        kavo.find_mums(GENOMES[:2], 20).plot()
    assert "\n" not in str(broken.value)
    assert os.path.join(folder, "kavo-plot.so") in broken.value.reason


def test_the_notebook_example_of_the_python_page_runs(work):
    with open(os.path.join(os.path.dirname(EXAMPLES), "docs", "python.md")) as page:
        section = page.read().split("## The MUM map\n", 1)[1]
    program = section.split("```python\n", 1)[1].split("```", 1)[0]
    program = program.replace('"examples/', f'"{EXAMPLES}/')
    subprocess.run([sys.executable, "-c", program], cwd=work, check=True, capture_output=True)
    with open(os.path.join(work, "map.png"), "rb") as saved:
        assert png_size(saved.read()) == (1600, 1200)

"""CITATION.cff and LICENSE: the citation file reads as CFF 1.2 and names the version the
package carries and the licence the LICENSE file grants."""

import os
import re

import pytest

import invdyn
from conftest import SOURCE_DIR

yaml = pytest.importorskip("yaml")

# the first line of a licence text -> its SPDX identifier
LICENCES = {"BSD 2-Clause License": "BSD-2-Clause"}


@pytest.fixture(scope="module")
def citation():
    with open(os.path.join(SOURCE_DIR, "CITATION.cff"), encoding="utf-8") as f:
        return yaml.safe_load(f)


def test_the_citation_file_has_the_keys_cff_requires(citation):
    assert citation["cff-version"] == "1.2.0"
    assert isinstance(citation["message"], str) and citation["message"]
    assert isinstance(citation["title"], str) and citation["title"]
    assert citation["authors"] and all("name" in a or "family-names" in a
                                       for a in citation["authors"])


def test_the_citation_names_the_packages_version_and_the_licence_of_LICENSE(citation):
    assert citation["version"] == invdyn.__version__
    with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
        assert citation["license"] == LICENCES[f.readline().strip()]


def test_every_reference_is_an_article_with_authors_title_journal_and_year(citation):
    references = citation["references"]
    assert len(references) == 3
    for r in references:
        assert r["type"] == "article"
        assert r["authors"] and all(a["family-names"] and a["given-names"] for a in r["authors"])
        assert all(isinstance(r[key], str) and r[key] for key in ("title", "journal"))
        assert isinstance(r["year"], int) and isinstance(r["volume"], int)
        assert r["start"] < r["end"]
        # a DOI, where one is given: "10.<registrant>/<suffix>"
        if "doi" in r:
            assert re.fullmatch(r"10\.\d{4,}/\S+", str(r["doi"]))

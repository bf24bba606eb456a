"""The one exception of the talwick package."""

from typing import Optional


class Error(Exception):
    """A refused input or a failed computation of the Talwick library.

    ``message`` is the library's message (as the programs write it, without
    the program's name), ``file`` the name of the input being read when it
    failed (a path, or the name given to an in-memory object; None when no
    input is at fault) and ``line`` the line of that input the message names
    (None when it names none).
    """

    def __init__(self, message: str, file: Optional[str] = None,
                 line: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        self.file = file
        self.line = line

    def __str__(self) -> str:
        return self.message


class TalwickWarning(UserWarning):
    """A warning line of the library (what the programs write after
    "talwick: warning: ")."""

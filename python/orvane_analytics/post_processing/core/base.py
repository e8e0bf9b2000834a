"""Use-case base, results, context and the process-wide registry."""
from typing import Any, Dict, List, Protocol

from .._native import core as _core

BaseProcessor = _core.BaseProcessor
ProcessingResult = _core.ProcessingResult
ProcessingContext = _core.ProcessingContext
ProcessingStatus = _core.ProcessingStatus
ResultFormat = _core.ResultFormat
registry = _core.registry


class ConfigProtocol(Protocol):
    """What a configuration record offers."""

    usecase: str
    category: str

    def to_dict(self) -> Dict[str, Any]:
        """The record as a map of its fields."""

    def validate(self) -> List[str]:
        """The problems of the record's settings; empty when it is valid."""


__all__ = ["BaseProcessor", "ProcessingResult", "ProcessingContext", "ProcessingStatus", "ResultFormat",
           "ConfigProtocol", "registry"]

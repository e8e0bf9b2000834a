# Type stubs of orvane_analytics.post_processing.usecases.queuedesk, written by scripts/gen_stubs.py from the built package.
from typing import Any, Dict, Optional
from .._native.usecases import assign_person_by_area as assign_person_by_area
from ..core.base import BaseProcessor as BaseProcessor
from ..core.base import ProcessingContext
from ..core.base import ProcessingResult
from ..core.config import BaseConfig
from ..core.config import CustomerServiceConfig as CustomerServiceConfig
from ..forms import ModelOutput
from ..forms import StreamInfoInput

class CustomerServiceUseCase(BaseProcessor):
    def __init__(self) -> None: ...
    def get_config_schema(self) -> Dict[str, Any]: ...
    def create_default_config(self, **kwargs: Any) -> Any: ...
    def process(self, data: ModelOutput, config: BaseConfig, context: Optional[ProcessingContext] = ..., stream_info: Optional[StreamInfoInput] = ...) -> ProcessingResult: ...

"""Package index."""

# People counting
from .headtally import PeopleCountingUseCase  # noqa: E402,F401

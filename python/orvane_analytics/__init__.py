"""Orvane analytics."""
